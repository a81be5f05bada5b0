#!/usr/bin/env python3
"""Download benchmark: Zephlane's parallel ranged download against aria2c and curl.

One local nginx (HTTP/2 over TLS with a throw-away CA) serves a random file at the Drive media
path /drive/v3/files/<id>?alt=media with Range support; every client downloads the same file
from it. Scenarios:

  capped    nginx `limit_rate` per request (default 25 MiB/s): Zephlane with 16 and 8 streams,
            aria2c -x16 -s16 -k1M, one curl. Zephlane-16 is compared with 16 x the cap.
  uncapped  no limit: the same clients; wall-time ratio Zephlane/aria2c and CPU seconds per GiB.
  verify    no limit, Zephlane-16 with the MD5 check on and off, against `md5sum` of the
            downloaded file.

With --verify 1 (the default, as in the app) Zephlane checks the file's MD5 in the capped and
uncapped runs. aria2c and curl never check: aria2c's own check (--checksum) cost it several
times the download's CPU and time here, so aria2c without it is the stricter yardstick.

T is the wall time: for Zephlane the client's own figure, from the enqueue to the task's
"completed" (after its final sync and rename); for aria2c and curl the process's life. CPU is
user+sys and peak RSS is ru_maxrss of the client process (os.wait4). Every measurement runs
--repeat times, the clients taking turns, and the median is reported. Each output is checked
by MD5 (a mismatch stops the bench) and deleted before the next run. The source file stays in
the page cache (written just before, nothing is dropped). Ratios are the result; the absolute
times depend on the machine.

    python3 bench/download_bench.py --zephlane build/bench/zephlane_download_bench \
        [--size-mib 1024] [--repeat 5] [--json results.json] [--no-zephlane]
"""

import argparse
import hashlib
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MIB = 1024 * 1024
GIB = 1024 * MIB
FILE_ID = "1ZephlaneBenchFile0123456789abcdef"
FILE_NAME = "bench.bin"
TOKEN = "zephlane-bench-token"
AUTH_HEADER = f"Authorization: Bearer {TOKEN}"


def log(text):
    print(text, file=sys.stderr, flush=True)


def fail(text):
    log(f"download bench FAILED: {text}")
    sys.exit(1)


def run_checked(cmd, **kw):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    if done.returncode != 0:
        fail(f"{' '.join(cmd)} exited {done.returncode}: {done.stderr.strip()}")
    return done.stdout


def first_line(cmd):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.stdout.strip().splitlines()[0] if done.stdout.strip() else "?"


# ---------------------------------------------------------------------------------------------
# Fixtures: certificates, the source file, nginx


def make_certificates(root):
    """A CA and a server certificate for localhost / 127.0.0.1, both P-256."""
    ca_key, ca_pem = f"{root}/ca.key", f"{root}/ca.pem"
    key, csr, pem = f"{root}/server.key", f"{root}/server.csr", f"{root}/server.pem"
    ext = f"{root}/server.ext"
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run_checked(["openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca_pem, "-days", "3",
                 "-subj", "/CN=Zephlane bench CA", "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    run_checked(["openssl", "req", "-new", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=localhost"])
    with open(ext, "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    run_checked(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
                 "-CAcreateserial", "-days", "3", "-out", pem, "-extfile", ext])
    return ca_pem, pem, key


def make_source_file(path, size):
    """Random bytes, synced, MD5 computed while writing; the pages stay cached."""
    digest = hashlib.md5()
    block = 16 * MIB
    with open(path, "wb") as f:
        left = size
        while left > 0:
            data = os.urandom(min(block, left))
            f.write(data)
            digest.update(data)
            left -= len(data)
        f.flush()
        os.fsync(f.fileno())
    return digest.hexdigest()


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        while chunk := f.read(8 * MIB):
            digest.update(chunk)
    return digest.hexdigest()


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


NGINX_CONF = """\
daemon off;
master_process on;
worker_processes auto;
{user}
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {prefix}/tmp/body;
  proxy_temp_path {prefix}/tmp/proxy;
  fastcgi_temp_path {prefix}/tmp/fastcgi;
  uwsgi_temp_path {prefix}/tmp/uwsgi;
  scgi_temp_path {prefix}/tmp/scgi;
  types {{ }}
  default_type application/octet-stream;
  # TLS rules sendfile out; the file is read into large buffers and sent in full TLS records.
  sendfile on;
  tcp_nopush on;
  output_buffers 4 256k;
  ssl_buffer_size 16k;
  keepalive_requests 100000;
  keepalive_timeout 120s;
  server {{
    listen 127.0.0.1:{port} ssl http2 reuseport;
    server_name localhost;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_session_cache shared:bench:1m;
    limit_rate {rate};
    error_page 418 = @metadata;
    # The media request (alt=media) gets the bytes, with Range; any other GET of the same
    # path is a metadata request and gets the file's record.
    location = /drive/v3/files/{file_id} {{
      if ($arg_alt != "media") {{ return 418; }}
      alias {source};
    }}
    location @metadata {{
      default_type application/json;
      return 200 '{metadata}';
    }}
  }}
}}
"""


class Nginx:
    def __init__(self, root, port, cert, key, source, size, md5, rate):
        self.prefix = os.path.join(root, f"nginx-{rate}")
        os.makedirs(os.path.join(self.prefix, "tmp"), exist_ok=True)
        metadata = json.dumps({"kind": "drive#file", "id": FILE_ID, "name": FILE_NAME,
                               "mimeType": "application/octet-stream", "size": str(size),
                               "md5Checksum": md5})
        self.conf = os.path.join(self.prefix, "nginx.conf")
        with open(self.conf, "w") as f:
            f.write(NGINX_CONF.format(user="user root root;" if os.geteuid() == 0 else "",
                                      prefix=self.prefix, port=port, cert=cert, key=key, rate=rate,
                                      file_id=FILE_ID, source=source, metadata=metadata))
        self.port = port
        self.proc = None

    def __enter__(self):
        self.proc = subprocess.Popen(["/usr/sbin/nginx", "-p", self.prefix, "-c", self.conf,
                                      "-e", os.path.join(self.prefix, "error.log")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     start_new_session=True)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                fail(f"nginx exited {self.proc.returncode}: {self.proc.stderr.read().decode()}"
                     f"{self.error_log()}")
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return self
            except OSError:
                time.sleep(0.05)
        fail("nginx did not listen within 15 s" + self.error_log())

    def error_log(self):
        try:
            with open(os.path.join(self.prefix, "error.log")) as f:
                return "\n" + f.read()[-2000:]
        except OSError:
            return ""

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGQUIT)  # graceful: workers finish, then exit
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)  # its own session: master and workers
                self.proc.wait()


def check_server(url, ca, size, md5):
    """The server answers as the clients need: HTTP/2, 206 for a range, the record otherwise."""
    out = run_checked(["curl", "--cacert", ca, "-sS", "-o", "/dev/null", "-H", AUTH_HEADER,
                       "-w", "%{http_code} %{http_version} %{size_download}", "-r", "100-199",
                       f"{url}?alt=media&supportsAllDrives=true"])
    if out.split() != ["206", "2", "100"]:
        fail(f"range request answered '{out}', expected '206 2 100'")
    meta = json.loads(run_checked(["curl", "--cacert", ca, "-sS", "-H", AUTH_HEADER,
                                   f"{url}?fields=id,name,size,md5Checksum&supportsAllDrives=true"]))
    if meta.get("md5Checksum") != md5 or meta.get("size") != str(size):
        fail(f"metadata request answered {meta}")


# ---------------------------------------------------------------------------------------------
# Clients


CLIENTS = ("zephlane-16", "zephlane-8", "zephlane-16-verify-on", "zephlane-16-verify-off", "aria2c-16", "curl")


def client_command(name, args, ca, url, out_dir, size, md5):
    """The command line of one client writing FILE_NAME into out_dir."""
    media = f"{url}?alt=media&supportsAllDrives=true"
    if name.startswith("zephlane"):
        streams = int(name.split("-")[1])
        verify = {"on": True, "off": False}.get(name.rsplit("-", 1)[-1], bool(args.verify))
        return [args.zephlane, "--drive-base", url.rsplit("/files/", 1)[0], "--file-id", FILE_ID,
                "--size", str(size), "--md5", md5, "--streams", str(streams),
                "--verify", "1" if verify else "0", "--out", out_dir, "--name", FILE_NAME, "--ca", ca]
    if name == "aria2c-16":
        return ["aria2c", "-x16", "-s16", "-k1M", "--check-certificate=true", f"--ca-certificate={ca}",
                f"--file-allocation={args.aria2_file_allocation}", "-d", out_dir, "-o", FILE_NAME,
                "--allow-overwrite=true", "--auto-file-renaming=false", "--console-log-level=warn",
                "--summary-interval=0", "--download-result=hide", f"--header={AUTH_HEADER}", media]
    if name == "curl":
        return ["curl", "--cacert", ca, "-sS", "--fail", "-H", AUTH_HEADER,
                "-o", os.path.join(out_dir, FILE_NAME), media]
    raise ValueError(name)


def run_client(name, cmd, out_dir, size, md5, timeout):
    """One download; returns its figures. Fails the bench on an error or a wrong file."""
    os.makedirs(out_dir, exist_ok=True)
    # Every client starts on a quiet disk: the previous client's unsynced output is written back
    # now, not while the next one runs.
    os.sync()
    stdout_path = os.path.join(out_dir, "..", f"{name}.stdout")
    stderr_path = os.path.join(out_dir, "..", f"{name}.stderr")
    with open(stdout_path, "wb") as so, open(stderr_path, "wb") as se:
        start = time.monotonic()
        proc = subprocess.Popen(cmd, stdout=so, stderr=se, stdin=subprocess.DEVNULL)
        ended = {}

        def reap():
            ended["result"] = os.wait4(proc.pid, 0)
            ended["wall"] = time.monotonic() - start

        reaper = threading.Thread(target=reap)
        reaper.start()
        # ru_maxrss also counts the forking interpreter's pages, so the peak is the child's
        # own high-water mark, read while it runs (it only grows).
        peak_kib = 0
        while reaper.is_alive():
            peak_kib = max(peak_kib, vm_hwm_kib(proc.pid))
            reaper.join(0.01)
            if reaper.is_alive() and time.monotonic() - start > timeout:
                proc.kill()
                reaper.join()
                fail(f"{name} ran longer than {timeout} s")
        _, status, usage = ended["result"]
        wall = ended["wall"]
    proc.returncode = os.waitstatus_to_exitcode(status)
    with open(stdout_path) as f:
        stdout = f.read()
    with open(stderr_path) as f:
        stderr = f.read()
    if proc.returncode != 0:
        fail(f"{name} exited {proc.returncode}\n{' '.join(cmd)}\nstdout: {stdout[-2000:]}\n"
             f"stderr: {stderr[-2000:]}")
    seconds = wall
    if name.startswith("zephlane"):
        report = json.loads(stdout.strip().splitlines()[-1])
        if report.get("status") != "completed":
            fail(f"{name}: {report}")
        seconds = float(report["seconds"])
    path = os.path.join(out_dir, FILE_NAME)
    if not os.path.isfile(path):
        fail(f"{name}: no file at {path}: {os.listdir(out_dir)}")
    got_size = os.path.getsize(path)
    got_md5 = md5_of(path)
    if got_size != size or got_md5 != md5:
        fail(f"{name}: downloaded file has size {got_size} and MD5 {got_md5}, expected {size} and {md5}")
    return {"seconds": seconds, "process_seconds": wall,
            "cpu_seconds": usage.ru_utime + usage.ru_stime,
            "user_seconds": usage.ru_utime, "sys_seconds": usage.ru_stime,
            "max_rss_mib": peak_kib / 1024.0}


def vm_hwm_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def time_md5sum(path):
    start = time.monotonic()
    run_checked(["md5sum", path])
    return time.monotonic() - start


def summarize(runs, size):
    med = {k: statistics.median(r[k] for r in runs) for k in runs[0]}
    med["mib_per_s"] = size / MIB / med["seconds"]
    med["cpu_seconds_per_gib"] = med["cpu_seconds"] / (size / GIB)
    med["max_rss_mib_max"] = max(r["max_rss_mib"] for r in runs)
    return {"median": med, "runs": runs}


def run_scenario(title, clients, commands, args, work, size, md5, extra=None):
    log(f"== {title}: {', '.join(clients)} x {args.repeat}")
    runs = {name: [] for name in clients}
    extra_runs = []
    for rep in range(args.repeat):
        for name in clients:
            out_dir = os.path.join(work, "out", name)
            shutil.rmtree(out_dir, ignore_errors=True)
            fig = run_client(name, commands[name], out_dir, size, md5, args.timeout)
            log(f"   {rep + 1}/{args.repeat} {name:24s} {fig['seconds']:8.3f} s "
                f"{size / MIB / fig['seconds']:9.1f} MiB/s cpu {fig['cpu_seconds']:7.2f} s "
                f"rss {fig['max_rss_mib']:7.1f} MiB")
            runs[name].append(fig)
            if extra and name == extra[0]:
                extra_runs.append(extra[1](os.path.join(out_dir, FILE_NAME)))
            shutil.rmtree(out_dir, ignore_errors=True)
    result = {name: summarize(r, size) for name, r in runs.items()}
    return result, extra_runs


# ---------------------------------------------------------------------------------------------
# Report


def print_table(title, result):
    print(f"\n{title}")
    print(f"  {'client':24s} {'T median s':>11s} {'MiB/s':>9s} {'CPU s':>8s} {'CPU s/GiB':>10s} "
          f"{'peak RSS MiB':>13s}")
    for name, r in result.items():
        m = r["median"]
        print(f"  {name:24s} {m['seconds']:11.3f} {m['mib_per_s']:9.1f} {m['cpu_seconds']:8.2f} "
              f"{m['cpu_seconds_per_gib']:10.2f} {m['max_rss_mib']:13.1f}")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--zephlane", default="build/bench/zephlane_download_bench",
                   help="the zephlane_download_bench executable")
    p.add_argument("--size-mib", type=int, default=1024)
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--cap-mib", type=int, default=25, help="per-request limit_rate of the capped run")
    p.add_argument("--verify", type=int, choices=(0, 1), default=1,
                   help="Zephlane's MD5 check in the capped and uncapped runs (the app's default: 1)")
    p.add_argument("--aria2-file-allocation", default="falloc", choices=("none", "prealloc", "falloc", "trunc"))
    p.add_argument("--timeout", type=float, default=900, help="per download, seconds")
    p.add_argument("--json", help="write the results here")
    p.add_argument("--work-dir", help="parent of the temporary folder (default: the system's)")
    p.add_argument("--no-zephlane", action="store_true", help="measure only the baselines")
    p.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = p.parse_args()

    for tool in ("/usr/sbin/nginx", "aria2c", "curl", "openssl", "md5sum"):
        if not shutil.which(tool):
            fail(f"{tool} is missing (scripts/install-deps.sh --bench installs it)")
    if not args.no_zephlane:
        args.zephlane = os.path.abspath(args.zephlane)
        if not os.access(args.zephlane, os.X_OK):
            fail(f"{args.zephlane} is not an executable (build the zephlane_download_bench target)")

    size = args.size_mib * MIB
    work = tempfile.mkdtemp(prefix="zephlane-dlbench-", dir=args.work_dir)
    try:
        ca, cert, key = make_certificates(work)
        source = os.path.join(work, "source.bin")
        log(f"source: {args.size_mib} MiB of random bytes")
        md5 = make_source_file(source, size)
        port = free_port()
        url = f"https://localhost:{port}/drive/v3/files/{FILE_ID}"
        commands = {name: client_command(name, args, ca, url, os.path.join(work, "out", name), size, md5)
                    for name in CLIENTS}
        zl = [] if args.no_zephlane else ["zephlane-16", "zephlane-8"]
        nginx_args = (work, port, cert, key, source, size, md5)

        cap = f"{args.cap_mib}m"
        with Nginx(*nginx_args, rate=cap):
            check_server(url, ca, size, md5)
            capped, _ = run_scenario(f"capped at {args.cap_mib} MiB/s per request",
                                     [*zl, "aria2c-16", "curl"], commands, args, work, size, md5)
        with Nginx(*nginx_args, rate="0"):
            check_server(url, ca, size, md5)
            uncapped, _ = run_scenario("no cap", [*zl, "aria2c-16", "curl"], commands, args, work,
                                       size, md5)
            verify, md5sum_times = ({}, [])
            if not args.no_zephlane:
                verify, md5sum_times = run_scenario(
                    "MD5 check on/off", ["zephlane-16-verify-on", "zephlane-16-verify-off"], commands,
                    args, work, size, md5, extra=("zephlane-16-verify-off", time_md5sum))
    finally:
        if args.keep:
            log(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)

    nproc = os.cpu_count()
    ratios = {}
    cap_total = 16 * args.cap_mib
    t = lambda res, name: res[name]["median"]["seconds"]
    if not args.no_zephlane:
        ratios["capped_zephlane16_mib_per_s_vs_16x_cap"] = capped["zephlane-16"]["median"]["mib_per_s"] / cap_total
        ratios["capped_time_zephlane16_over_aria2c"] = t(capped, "zephlane-16") / t(capped, "aria2c-16")
        ratios["uncapped_time_zephlane16_over_aria2c"] = t(uncapped, "zephlane-16") / t(uncapped, "aria2c-16")
        ratios["uncapped_time_zephlane8_over_aria2c"] = t(uncapped, "zephlane-8") / t(uncapped, "aria2c-16")
        for streams in (16, 8):
            ratios[f"uncapped_cpu_zephlane{streams}_over_aria2c"] = (
                uncapped[f"zephlane-{streams}"]["median"]["cpu_seconds"] /
                uncapped["aria2c-16"]["median"]["cpu_seconds"])
        on, off = t(verify, "zephlane-16-verify-on"), t(verify, "zephlane-16-verify-off")
        md5sum_median = statistics.median(md5sum_times)
        ratios["verify_extra_seconds"] = on - off
        ratios["md5sum_seconds"] = md5sum_median
        ratios["verify_extra_over_md5sum"] = (on - off) / md5sum_median
        ratios["peak_rss_mib_zephlane16_capped"] = capped["zephlane-16"]["median"]["max_rss_mib"]
        ratios["peak_rss_mib_zephlane8_capped"] = capped["zephlane-8"]["median"]["max_rss_mib"]

    print(f"\nDownload benchmark: {args.size_mib} MiB file, median of {args.repeat}, nproc {nproc}")
    print(f"  nginx {first_line(['/usr/sbin/nginx', '-v'])}; {first_line(['aria2c', '--version'])}; "
          f"{first_line(['curl', '--version']).split(' (')[0]}")
    print(f"  server: nginx, TLS 1.3, HTTP/2 (aria2c speaks HTTP/1.1), source file in page cache; "
          f"Zephlane's MD5 check {'on' if args.verify else 'off'} in the first two runs; "
          f"aria2c --file-allocation={args.aria2_file_allocation}; only Zephlane syncs its file")
    print_table(f"1. capped: limit_rate {args.cap_mib} MiB/s per request", capped)
    print_table("2. no cap", uncapped)
    if verify:
        print_table("4. MD5 check (no cap)", verify)
    if ratios:
        print("\nratios")
        print(f"  capped:   Zephlane-16 throughput / (16 x {args.cap_mib} MiB/s)   "
              f"{ratios['capped_zephlane16_mib_per_s_vs_16x_cap']:.3f}")
        print(f"  capped:   Zephlane-16 T / aria2c T                  {ratios['capped_time_zephlane16_over_aria2c']:.3f}")
        print(f"  no cap:   Zephlane-16 T / aria2c T                  {ratios['uncapped_time_zephlane16_over_aria2c']:.3f}")
        print(f"  no cap:   Zephlane-8 T / aria2c T                   {ratios['uncapped_time_zephlane8_over_aria2c']:.3f}")
        print(f"  no cap:   Zephlane-16 CPU / aria2c CPU              {ratios['uncapped_cpu_zephlane16_over_aria2c']:.3f}")
        print(f"  no cap:   Zephlane-8 CPU / aria2c CPU               {ratios['uncapped_cpu_zephlane8_over_aria2c']:.3f}")
        print(f"  3. peak RSS, capped: Zephlane-16 {ratios['peak_rss_mib_zephlane16_capped']:.1f} MiB, "
              f"Zephlane-8 {ratios['peak_rss_mib_zephlane8_capped']:.1f} MiB")
        print(f"  4. MD5 check: T(on) - T(off) = {ratios['verify_extra_seconds']:.3f} s; md5sum of the file "
              f"{ratios['md5sum_seconds']:.3f} s; ratio {ratios['verify_extra_over_md5sum']:.3f}")

    results = {
        "nproc": nproc, "size_bytes": size, "repeat": args.repeat, "cap_mib_per_s": args.cap_mib,
        "verify_in_runs_1_2": bool(args.verify),
        "aria2c_file_allocation": args.aria2_file_allocation,
        "versions": {"nginx": first_line(["/usr/sbin/nginx", "-v"]), "aria2c": first_line(["aria2c", "--version"]),
                     "curl": first_line(["curl", "--version"])},
        "capped": capped, "uncapped": uncapped, "verify": verify,
        "md5sum_seconds": md5sum_times, "ratios": ratios,
    }
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=2)
        log(f"results written to {args.json}")


if __name__ == "__main__":
    main()
