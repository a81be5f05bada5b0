"""The stand-in browser of the sign-in test: given the consent address the app opened, it asks
the fake Google for it (trusting the fake's CA from SSL_CERT_FILE), follows the redirect to the
app's loopback callback and appends what the callback answered, as a JSON line, to the file
named by ZEPHLANE_E2E_CALLBACK_LOG. The app's environment reaches it through GIO's launch."""

import http.client
import json
import os
import ssl
import sys
import urllib.parse


def fetch(url, context=None):
    parts = urllib.parse.urlsplit(url)
    if parts.scheme == "https":
        conn = http.client.HTTPSConnection(parts.hostname, parts.port, context=context, timeout=30)
    else:
        conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
    target = parts.path + (f"?{parts.query}" if parts.query else "")
    conn.request("GET", target)
    response = conn.getresponse()
    body = response.read().decode("utf-8", "replace")
    location = response.getheader("Location")
    conn.close()
    return response.status, body, location


def main():
    answer = {"consent": None, "callback": None, "body": None}
    try:
        context = ssl.create_default_context(cafile=os.environ["SSL_CERT_FILE"])
        answer["consent"], _, location = fetch(sys.argv[1], context)
        if location:
            answer["callback"], answer["body"], _ = fetch(location)
    except Exception as e:  # recorded, for the test to report
        answer["failure"] = repr(e)
    with open(os.environ["ZEPHLANE_E2E_CALLBACK_LOG"], "a") as f:
        f.write(json.dumps(answer) + "\n")


if __name__ == "__main__":
    main()
