#!/usr/bin/env python3
"""HTTP/3 benchmark: our QUIC client against gtlsclient, and HTTP/3 against HTTP/2 through Caddy.

Scenarios, each run --repeat times with the clients taking turns; medians are reported:

  gtlsserver  one GET of the file from Debian's gtlsserver (ngtcp2 on GnuTLS). Ours is
              zephlane_http_get (HttpClient over HTTP/3, body written to a file); the yardstick is
              gtlsclient (which skips certificate checks). Goals: throughput >= 0.9 x gtlsclient's
              and CPU per GiB <= gtlsclient's.
  caddy       the same file from Caddy's file server, by zephlane_http_get over HTTP/3 and over
              HTTP/2. Caddy's own HTTP/3 is the limit here, so there is no goal.
  memory      a 16-stream ranged download of the file through the real core
              (zephlane_download_bench --http3 1) from Caddy over HTTP/3; peak RSS, goal <= 64 MiB.

Every output is checked by size and MD5, then deleted. CPU is user+sys of the client process;
peak RSS is its VmHWM, read while it runs.

    python3 bench/h3_bench.py --get build/bench/zephlane_http_get \
        --download build/bench/zephlane_download_bench [--size-mib 1024] [--repeat 5] [--json F]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import download_bench as common  # noqa: E402  (certificates, source file, MD5)
from upload_bench import run_process  # noqa: E402  (a client run with its CPU and peak RSS)

MIB = common.MIB
GIB = common.GIB
FILE_NAME = "bench.bin"


def log(text):
    print(text, file=sys.stderr, flush=True)


def wait_udp_listening(port, timeout=15.0):
    """True once a UDP socket is bound to `port` (gtlsserver and Caddy print nothing when ready)."""
    want = f":{port:04X}"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for table in ("/proc/net/udp", "/proc/net/udp6"):
            try:
                with open(table) as f:
                    if any(line.split()[1].endswith(want) for line in list(f)[1:]):
                        return True
            except OSError:
                pass
        time.sleep(0.05)
    return False


def free_udp_port():
    import socket
    while True:
        port = common.free_port()
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue


class Server:
    def __init__(self, cmd, port, log_path, cwd=None):
        self.cmd, self.port, self.log_path, self.cwd = cmd, port, log_path, cwd

    def __enter__(self):
        self.log_file = open(self.log_path, "wb")
        self.proc = subprocess.Popen(self.cmd, stdout=self.log_file, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, cwd=self.cwd)
        if not wait_udp_listening(self.port):
            self.__exit__()
            common.fail(f"{self.cmd[0]} did not listen on UDP {self.port}")
        time.sleep(0.3)
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log_file.close()


CADDYFILE = """\
{{
  admin off
  auto_https disable_redirects
  storage file_system {storage}
  servers {{
    protocols h1 h2 h3
  }}
}}
https://localhost:{port} {{
  bind 127.0.0.1
  tls {cert} {key}
  @media {{
    path /drive/v3/files/{file_id}
    query alt=media
  }}
  handle @media {{
    rewrite * /{file_name}
    root * {docroot}
    file_server
  }}
  handle /drive/v3/files/{file_id} {{
    header Content-Type application/json
    respond `{metadata}` 200
  }}
  handle {{
    root * {docroot}
    file_server
  }}
}}
"""


def run_one(name, cmd, out_path, size, md5, timeout, own_seconds, work):
    """Runs one client to completion; checks its output; returns its figures."""
    stdout, fig = run_process(name, cmd, work, timeout)
    seconds = fig["process_seconds"]
    report = {}
    if own_seconds:
        report = json.loads(stdout.strip().splitlines()[-1])
        seconds = float(report["seconds"])
    if not os.path.isfile(out_path):
        common.fail(f"{name}: no file at {out_path}")
    got_size, got_md5 = os.path.getsize(out_path), common.md5_of(out_path)
    os.remove(out_path)
    if got_size != size or got_md5 != md5:
        common.fail(f"{name}: got size {got_size} MD5 {got_md5}, expected {size} {md5}")
    return {"seconds": seconds, "cpu_seconds": fig["cpu_seconds"], "max_rss_mib": fig["max_rss_mib"],
            "version": report.get("version") or report.get("protocol") or ""}


def scenario(title, clients, repeat, size, md5, timeout, work):
    """clients: name -> (command, output path, whether it reports its own time)."""
    log(f"== {title}: {', '.join(clients)} x {repeat}")
    runs = {name: [] for name in clients}
    for rep in range(repeat):
        for name, (cmd, out_path, own) in clients.items():
            os.sync()
            fig = run_one(name, cmd, out_path, size, md5, timeout, own, work)
            log(f"   {rep + 1}/{repeat} {name:22s} {fig['seconds']:8.3f} s {size / MIB / fig['seconds']:8.1f} MiB/s "
                f"cpu {fig['cpu_seconds']:6.2f} s rss {fig['max_rss_mib']:6.1f} MiB {fig['version']}")
            runs[name].append(fig)
    out = {}
    for name, rs in runs.items():
        med = {k: statistics.median(r[k] for r in rs) for k in ("seconds", "cpu_seconds", "max_rss_mib")}
        med["mib_per_s"] = size / MIB / med["seconds"]
        med["cpu_seconds_per_gib"] = med["cpu_seconds"] / (size / GIB)
        med["max_rss_mib_max"] = max(r["max_rss_mib"] for r in rs)
        med["version"] = rs[-1]["version"]
        out[name] = {"median": med, "runs": rs}
    return out


def print_table(title, result):
    print(f"\n{title}")
    print(f"  {'client':22s} {'T median s':>11s} {'MiB/s':>9s} {'CPU s/GiB':>10s} {'peak RSS MiB':>13s}  protocol")
    for name, r in result.items():
        m = r["median"]
        print(f"  {name:22s} {m['seconds']:11.3f} {m['mib_per_s']:9.1f} {m['cpu_seconds_per_gib']:10.2f} "
              f"{m['max_rss_mib_max']:13.1f}  {m['version']}")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--get", default="build/bench/zephlane_http_get")
    p.add_argument("--download", default="build/bench/zephlane_download_bench")
    p.add_argument("--size-mib", type=int, default=1024)
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--timeout", type=float, default=600)
    p.add_argument("--scenarios", default="gtlsserver,caddy,memory")
    p.add_argument("--json")
    args = p.parse_args()
    for tool in ("gtlsserver", "gtlsclient", "caddy", "openssl"):
        if shutil.which(tool) is None:
            common.fail(f"{tool} is missing (scripts/install-deps.sh --bench installs it)")
    size = args.size_mib * MIB
    wanted = set(args.scenarios.split(","))
    results = {"cores": os.cpu_count(), "size_bytes": size}
    with tempfile.TemporaryDirectory(prefix="zephlane-h3bench-") as work:
        ca, cert, key = common.make_certificates(work)
        docroot = os.path.join(work, "www")
        out_dir = os.path.join(work, "out")
        os.makedirs(docroot)
        os.makedirs(out_dir)
        source = os.path.join(docroot, FILE_NAME)
        md5 = common.make_source_file(source, size)
        out_path = os.path.join(out_dir, FILE_NAME)

        if "gtlsserver" in wanted:
            port = free_udp_port()
            server = ["gtlsserver", "-q", "--no-quic-dump", "--no-http-dump", "-d", docroot,
                      "127.0.0.1", str(port), key, cert]
            with Server(server, port, os.path.join(work, "gtlsserver.log")):
                url = f"https://localhost:{port}/{FILE_NAME}"
                results["gtlsserver"] = scenario("single GET from gtlsserver", {
                    "zephlane-h3": ([args.get, "--url", url, "--out", out_path, "--http", "3", "--ca", ca],
                                    out_path, True),
                    "gtlsclient": (["gtlsclient", "-q", "--no-quic-dump", "--no-http-dump",
                                    f"--download={out_dir}", "--exit-on-all-streams-close",
                                    "127.0.0.1", str(port), url], out_path, False),
                }, args.repeat, size, md5, args.timeout, work)

        if wanted & {"caddy", "memory"}:
            port = free_udp_port()
            metadata = json.dumps({"id": common.FILE_ID, "name": FILE_NAME, "size": str(size),
                                   "md5Checksum": md5, "mimeType": "application/octet-stream"})
            caddyfile = os.path.join(work, "Caddyfile")
            with open(caddyfile, "w") as f:
                f.write(CADDYFILE.format(storage=os.path.join(work, "caddy"), port=port, cert=cert, key=key,
                                         file_id=common.FILE_ID, file_name=FILE_NAME, docroot=docroot,
                                         metadata=metadata))
            env_cmd = ["env", f"HOME={work}", f"XDG_DATA_HOME={work}/data", f"XDG_CONFIG_HOME={work}/config",
                       "caddy", "run", "--config", caddyfile, "--adapter", "caddyfile"]
            with Server(env_cmd, port, os.path.join(work, "caddy.log")):
                url = f"https://localhost:{port}/{FILE_NAME}"
                if "caddy" in wanted:
                    results["caddy"] = scenario("single GET from Caddy, HTTP/3 and HTTP/2", {
                        "zephlane-h3": ([args.get, "--url", url, "--out", out_path, "--http", "3", "--ca", ca],
                                        out_path, True),
                        "zephlane-h2": ([args.get, "--url", url, "--out", out_path, "--http", "2", "--ca", ca],
                                        out_path, True),
                    }, args.repeat, size, md5, args.timeout, work)
                if "memory" in wanted:
                    drive_base = f"https://localhost:{port}/drive/v3"
                    cmd = [args.download, "--drive-base", drive_base, "--file-id", common.FILE_ID,
                           "--size", str(size), "--md5", md5, "--streams", "16", "--verify", "1",
                           "--out", out_dir, "--name", FILE_NAME, "--ca", ca, "--http3", "1"]
                    results["memory"] = scenario("16-stream download through the core from Caddy over HTTP/3",
                                                 {"zephlane-16-h3": (cmd, out_path, True)},
                                                 args.repeat, size, md5, args.timeout, work)

    print(f"\nHTTP/3 benchmark, {size // MIB} MiB, medians of {args.repeat}, {os.cpu_count()} cores")
    for key, title in (("gtlsserver", "gtlsserver"), ("caddy", "Caddy"), ("memory", "16 streams via Caddy")):
        if key in results:
            print_table(title, results[key])
    if "gtlsserver" in results:
        ours, theirs = results["gtlsserver"]["zephlane-h3"]["median"], results["gtlsserver"]["gtlsclient"]["median"]
        print(f"\n  throughput ratio (ours / gtlsclient): {ours['mib_per_s'] / theirs['mib_per_s']:.3f} (goal >= 0.9)")
        print(f"  CPU per GiB ratio (ours / gtlsclient): "
              f"{ours['cpu_seconds_per_gib'] / theirs['cpu_seconds_per_gib']:.3f} (goal <= 1.0)")
    if "memory" in results:
        print(f"  16-stream HTTP/3 peak RSS: {results['memory']['zephlane-16-h3']['median']['max_rss_mib_max']:.1f} MiB "
              f"(goal <= 64)")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=2)


if __name__ == "__main__":
    main()
