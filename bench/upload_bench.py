#!/usr/bin/env python3
"""Upload benchmark: Zephlane's resumable chunked upload against one curl PUT.

The server is the fake Google (tests/fakes, the standalone fake_google_server) over loopback TLS
(HTTP/1.1); it keeps what it receives in memory, so every run gets a fresh fake process (an
empty Drive, and the previous upload's memory given back). Before an uncapped run the fake is
asked for that memory up front (/_control/upload-buffer): faulting in a fresh GiB can take as
long as the upload itself on a virtual machine, and is the fake's cost, not the client's. The
fake hashes what it receives on a thread of its own behind the receiving one, and an upload's
answer does not wait for that MD5 unless its `fields` name md5Checksum (neither client's does
here; files.get, which does, checks it after the clock stops). Scenarios:

  ingest    curl, the cheapest client: one POST starts a resumable session, then
            `curl -T FILE -X PUT <session>` with "Content-Range: bytes 0-(N-1)/N" sends the file in
            one request. POST + PUT is the baseline.
  zephlane  the same file through zephlane_upload_bench (the real core: folder check, session
            start, chunks of uploadChunkMb, default 32 MiB, adaptive on). Ratios: throughput
            Zephlane / curl (goal >= 1.0) and CPU seconds per GiB (goal Zephlane <= 1.5 x curl).
  capped    the fake reads each upload request at most --cap-mib MiB/s; a smaller file goes up
            from --grow-chunk-mb (growth: doubling after a chunk under 4 s) and from
            --shrink-chunk-mb (shrinking: halving after one over 18 s). The chunk sizes come from
            the fake's request log (each PUT's Content-Range); each chunk's time is measured by
            polling that log every 50 ms, so it is good to about 0.1 s. The fake paces its reads
            a little under the cap (a late wake-up is not made up for), so the "at cap" column,
            the chunk's size over the cap, is a floor.

The sink: CPU seconds of the fake's threads during each uncapped run, read from
/proc/PID/task/*/stat, all but the hashing thread ("fake-md5"): the time the fake spent taking
the upload in (TLS, HTTP, copying into its buffer). Were the client free, the fake could go no
faster than the file's size over that; that "sink capacity" is printed beside the clients'
throughputs, and must exceed both for the ratios to be about the clients. The hashing thread's
CPU is printed too: it runs on a core of its own, beside the receiving one.

T for Zephlane is the client's own figure, from the enqueue to the task's "completed" (Drive's
final answer); for curl it is the POST's plus the PUT's process life. CPU is user+sys of the
client process(es) (os.wait4) and peak RSS the client's VmHWM, read while it runs. Every upload
is checked: the fake's record of the new file (files.get) must carry the source's size and MD5.
The uncapped runs take turns, --repeat times each, and the median is reported. The source file
stays in the page cache (written just before). Ratios are the result; absolute times depend on
the machine.

    python3 bench/upload_bench.py --zephlane build/bench/zephlane_upload_bench \\
        [--fake build/tests/fake_google_server] [--size-mib 1024] [--repeat 5] [--json out.json]
"""

import argparse
import contextlib
import hashlib
import json
import os
import shutil
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

# Shared with the download benchmark beside this file.
from download_bench import first_line, log, make_source_file, vm_hwm_kib

MIB = 1024 * 1024
GIB = 1024 * MIB
TOKEN = "zephlane-bench-token"



class BenchFailure(Exception):
    pass


def fail(text):
    raise BenchFailure(text)



# ---------------------------------------------------------------------------------------------
# The fake


class Fake:
    """fake_google_server as a child process, scripted through its /_control/ API."""

    def __init__(self, binary, stderr_path):
        self.binary = binary
        self.stderr_path = stderr_path
        self.proc = None

    def __enter__(self):
        self._stderr = open(self.stderr_path, "ab")
        # It ends by itself when its standard input closes, so it dies with this script too.
        self.proc = subprocess.Popen([self.binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self._stderr, text=True)
        words = self.proc.stdout.readline().split()
        if len(words) != 4 or words[0] != "PORT":
            self.__exit__()
            fail(f"fake_google_server did not start: {words}; see {self.stderr_path}")
        self.base = f"https://127.0.0.1:{words[1]}"
        self.ca = words[3]
        self.context = ssl.create_default_context(cafile=self.ca)
        self.control("accept-token", {"token": TOKEN})
        return self

    def request(self, path, body=None, method="GET", headers=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json", **(headers or {})})
        with urllib.request.urlopen(request, context=self.context, timeout=60) as response:
            return json.loads(response.read())

    def control(self, name, body=None, method="POST"):
        return self.request("/_control/" + name, {} if body is None and method == "POST" else body, method)

    def requests(self):
        return self.request("/_control/requests")

    def thread_cpu(self):
        """{tid: (name, CPU seconds)} of the fake's threads now."""
        out = {}
        tick = os.sysconf("SC_CLK_TCK")
        for tid in os.listdir(f"/proc/{self.proc.pid}/task"):
            with contextlib.suppress(OSError, ValueError, IndexError):
                with open(f"/proc/{self.proc.pid}/task/{tid}/comm") as f:
                    name = f.read().strip()
                with open(f"/proc/{self.proc.pid}/task/{tid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                out[tid] = (name, (int(fields[11]) + int(fields[12])) / tick)  # utime, stime
        return out

    def process_cpu(self):
        """CPU seconds of the whole fake, threads that have ended included."""
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def start_sink_clock(self):
        self._cpu_before = (self.thread_cpu(), self.process_cpu())

    def sink_seconds(self):
        """CPU seconds since start_sink_clock: (receiving, hashing). A hashing thread ends with its
        upload, so hashing is the whole process's time less the receiving threads'."""
        threads, process = self._cpu_before
        receiving = sum(seconds - threads.get(tid, (name, 0.0))[1]
                        for tid, (name, seconds) in self.thread_cpu().items() if name != "fake-md5")
        return receiving, max(0.0, self.process_cpu() - process - receiving)

    def file_record(self, file_id):
        return self.request(f"/drive/v3/files/{file_id}?fields=id,name,size,md5Checksum&supportsAllDrives=true",
                            headers={"Authorization": f"Bearer {TOKEN}"})

    def __exit__(self, *exc):
        if self.proc:
            with contextlib.suppress(Exception):
                self.proc.stdin.close()
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGTERM)  # a clean exit also removes its certificates
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._stderr.close()


def check_stored(fake, file_id, size, md5, who):
    if not file_id:
        fail(f"{who}: no file id")
    record = fake.file_record(file_id)
    if record.get("size") != str(size) or record.get("md5Checksum") != md5:
        fail(f"{who}: the fake stored {record}, expected size {size} and MD5 {md5}")


def put_chunks(requests):
    """The chunk PUTs in the fake's log: first and last byte from each Content-Range, and the status
    (0 while the fake still reads it). Status queries ("bytes */N") are left out."""
    out = []
    for r in requests:
        if r["method"] != "PUT":
            continue
        content_range = dict(r["headers"]).get("content-range", "")
        span = content_range.removeprefix("bytes ").split("/")[0]
        if "-" not in span:
            continue
        first, last = (int(v) for v in span.split("-"))
        out.append({"first": first, "last": last, "bytes": last - first + 1, "status": r["status"]})
    return out


def check_chunks_cover(chunks, size, who):
    """The chunks, in order, cover the file once: no gap, no resend, every one answered."""
    at = 0
    for c in chunks:
        if c["first"] != at or c["status"] not in (200, 308):
            fail(f"{who}: chunk {c} does not follow byte {at} cleanly; chunks {chunks}")
        at = c["last"] + 1
    if at != size:
        fail(f"{who}: the chunks end at {at}, not {size}")


# ---------------------------------------------------------------------------------------------
# Running a client



def run_process(name, cmd, work, timeout, while_running=None):
    """Runs one client to its end; returns (stdout, figures). Fails on a non-zero exit."""
    stdout_path = os.path.join(work, f"{name}.stdout")
    stderr_path = os.path.join(work, f"{name}.stderr")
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
        try:
            while reaper.is_alive():
                peak_kib = max(peak_kib, vm_hwm_kib(proc.pid))
                if while_running:
                    while_running()
                reaper.join(0.01)
                if reaper.is_alive() and time.monotonic() - start > timeout:
                    fail(f"{name} ran longer than {timeout} s")
        except BaseException:  # a failure, Ctrl-C or TERM: the client goes too
            if reaper.is_alive():
                proc.kill()
                reaper.join()
            raise
        _, status, usage = ended["result"]
    proc.returncode = os.waitstatus_to_exitcode(status)
    with open(stdout_path) as f:
        stdout = f.read()
    if proc.returncode != 0:
        with open(stderr_path) as f:
            stderr = f.read()
        fail(f"{name} exited {proc.returncode}\n{' '.join(cmd)}\nstdout: {stdout[-2000:]}\n"
             f"stderr: {stderr[-2000:]}")
    return stdout, {"process_seconds": ended["wall"], "cpu_seconds": usage.ru_utime + usage.ru_stime,
                    "user_seconds": usage.ru_utime, "sys_seconds": usage.ru_stime,
                    "max_rss_mib": peak_kib / 1024.0}


def run_curl(fake, source, size, md5, work, timeout):
    """One POST for the session, one PUT with the whole file; both processes' figures added."""
    headers_path = os.path.join(work, "curl-start.headers")
    start_cmd = ["curl", "--cacert", fake.ca, "-sS", "--fail", "-X", "POST", "-D", headers_path, "-o", "/dev/null",
                 "-H", f"Authorization: Bearer {TOKEN}", "-H", "Content-Type: application/json; charset=UTF-8",
                 "-H", "X-Upload-Content-Type: application/octet-stream",
                 "-H", f"X-Upload-Content-Length: {size}",
                 "--data", json.dumps({"name": os.path.basename(source), "parents": ["root"]}),
                 f"{fake.base}/upload/drive/v3/files?uploadType=resumable&supportsAllDrives=true"
                 f"&fields=id,name,size"]
    os.sync()
    fake.start_sink_clock()
    _, started = run_process("curl-start", start_cmd, work, timeout)
    with open(headers_path) as f:
        location = next((line.split(":", 1)[1].strip() for line in f
                         if line.lower().startswith("location:")), None)
    if not location:
        fail("curl: the session start answered no Location")
    # "Expect:" drops curl's 100-continue round trip: the PUT is the plainest possible.
    put_cmd = ["curl", "--cacert", fake.ca, "-sS", "--fail", "-T", source, "-X", "PUT", "-H", "Expect:",
               "-H", f"Content-Range: bytes 0-{size - 1}/{size}", "-H", "Content-Type: application/octet-stream",
               location]
    out, put = run_process("curl-put", put_cmd, work, timeout)
    sink = fake.sink_seconds()
    record = json.loads(out)
    if record.get("size") != str(size):
        fail(f"curl: the final answer was {record}")
    check_stored(fake, record.get("id"), size, md5, "curl")
    check_chunks_cover(put_chunks(fake.requests()), size, "curl")
    fig = {k: started[k] + put[k] for k in ("process_seconds", "cpu_seconds", "user_seconds", "sys_seconds")}
    fig["seconds"] = fig["process_seconds"]
    fig["put_seconds"] = put["process_seconds"]
    fig["max_rss_mib"] = max(started["max_rss_mib"], put["max_rss_mib"])
    fig["sink_cpu_seconds"], fig["sink_hash_cpu_seconds"] = sink
    return fig


class ChunkClock:
    """Times each PUT from the fake's log: first seen (the log lists a request as it starts) to
    first seen answered. Polled from run_process's loop at most every `every` seconds."""

    def __init__(self, fake, every=0.05):
        self.fake, self.every = fake, every
        self.next_poll = 0.0
        self.started, self.answered = {}, {}

    def poll(self):
        now = time.monotonic()
        if now < self.next_poll:
            return
        self.next_poll = now + self.every
        for i, r in enumerate(put_chunks(self.fake.requests())):
            self.started.setdefault(i, now)
            if r["status"] != 0:
                self.answered.setdefault(i, now)

    def seconds(self, index):
        if index in self.started and index in self.answered:
            return self.answered[index] - self.started[index]
        return None


def run_zephlane(args, fake, source, size, md5, work, chunk_mb, adaptive=True, clock=None):
    cmd = [args.zephlane, "--upload-base", f"{fake.base}/upload/drive/v3", "--drive-base", f"{fake.base}/drive/v3",
           "--token-url", f"{fake.base}/token", "--file", source, "--chunk-mb", str(chunk_mb),
           "--adaptive", "1" if adaptive else "0", "--ca", fake.ca, "--token", TOKEN,
           "--timeout", str(args.timeout)]
    os.sync()
    fake.start_sink_clock()
    out, fig = run_process("zephlane", cmd, work, args.timeout + 60, clock.poll if clock else None)
    fig["sink_cpu_seconds"], fig["sink_hash_cpu_seconds"] = fake.sink_seconds()
    report = json.loads(out.strip().splitlines()[-1])
    if report.get("status") != "completed":
        fail(f"zephlane: {report}")
    check_stored(fake, report.get("driveFileId"), size, md5, "zephlane")
    chunks = put_chunks(fake.requests())
    check_chunks_cover(chunks, size, "zephlane")
    if clock:
        clock.next_poll = 0
        clock.poll()
        for i, c in enumerate(chunks):
            c["seconds"] = clock.seconds(i)
    fig["seconds"] = float(report["seconds"])
    fig["final_chunk_size_bytes"] = report.get("chunkSizeBytes")
    fig["chunk_size_changes"] = report.get("chunkSizeChanges")
    fig["protocol"] = report.get("protocol")
    fig["chunks"] = chunks
    return fig


# ---------------------------------------------------------------------------------------------
# Scenarios and report


def summarize(runs, size):
    numeric = [k for k, v in runs[0].items() if isinstance(v, (int, float)) and not isinstance(v, bool)]
    med = {k: statistics.median(r[k] for r in runs) for k in numeric}
    med["mib_per_s"] = size / MIB / med["seconds"]
    med["cpu_seconds_per_gib"] = med["cpu_seconds"] / (size / GIB)
    med["max_rss_mib_max"] = max(r["max_rss_mib"] for r in runs)
    if "put_seconds" in med:
        med["put_mib_per_s"] = size / MIB / med["put_seconds"]
    if med.get("sink_cpu_seconds"):
        med["sink_mib_per_s"] = size / MIB / med["sink_cpu_seconds"]
    return {"median": med, "runs": runs}


def chunk_text(chunks):
    return " ".join(f"{c['bytes'] / MIB:g}" for c in chunks)


def uncapped(args, work, source, size, md5):
    log(f"== no cap: curl, zephlane x {args.repeat}, {size // MIB} MiB")
    runs = {"curl": [], "zephlane": []}
    for rep in range(args.repeat):
        for name in runs:
            with Fake(args.fake, os.path.join(work, "fake.stderr")) as fake:
                fake.control("upload-buffer", {"bytes": size})
                if name == "curl":
                    fig = run_curl(fake, source, size, md5, work, args.timeout)
                else:
                    fig = run_zephlane(args, fake, source, size, md5, work, args.chunk_mb)
            extra = f" chunks MiB: {chunk_text(fig['chunks'])}" if name == "zephlane" else \
                f" (PUT {fig['put_seconds']:.3f} s)"
            log(f"   {rep + 1}/{args.repeat} {name:9s} {fig['seconds']:8.3f} s {size / MIB / fig['seconds']:8.1f} MiB/s "
                f"cpu {fig['cpu_seconds']:6.2f} s rss {fig['max_rss_mib']:6.1f} MiB "
                f"sink cpu {fig['sink_cpu_seconds']:5.2f} s (+ md5 {fig['sink_hash_cpu_seconds']:.2f} s){extra}")
            runs[name].append(fig)
    return {name: summarize(r, size) for name, r in runs.items()}


def capped(args, work, source, size, md5):
    cap = args.cap_mib * MIB
    out = {}
    for label, chunk_mb in (("grow", args.grow_chunk_mb), ("shrink", args.shrink_chunk_mb)):
        log(f"== capped at {args.cap_mib} MiB/s per request: zephlane from {chunk_mb} MiB, {size // MIB} MiB")
        with Fake(args.fake, os.path.join(work, "fake.stderr")) as fake:
            fake.control("upload-bandwidth", {"bytesPerSecond": cap})
            fig = run_zephlane(args, fake, source, size, md5, work, chunk_mb, clock=ChunkClock(fake))
        for c in fig["chunks"]:
            c["seconds_at_cap"] = c["bytes"] / cap
        log(f"   {fig['seconds']:.3f} s, chunks MiB: {chunk_text(fig['chunks'])}")
        out[label] = {"start_chunk_mb": chunk_mb, **fig}
    return out


def print_report(args, results):
    print(f"\nUpload benchmark: {args.size_mib} MiB file, median of {args.repeat}, nproc {results['nproc']} "
          f"(affinity {results['cpus_usable']})")
    print(f"  server: fake_google_server, TLS over loopback, HTTP/1.1, a fresh process per run; "
          f"{results['versions']['curl']}")
    print(f"  Zephlane: uploadChunkMb {args.chunk_mb}, adaptive on; 1-min load average "
          f"{results['loadavg_at_start'][0]:.1f} at the start, {results['loadavg_at_end'][0]:.1f} at the end")
    print(f"\n  {'client':10s} {'T median s':>11s} {'MiB/s':>8s} {'CPU s':>7s} {'CPU s/GiB':>10s} {'peak RSS MiB':>13s}")
    for name, r in results["uncapped"].items():
        m = r["median"]
        print(f"  {name:10s} {m['seconds']:11.3f} {m['mib_per_s']:8.1f} {m['cpu_seconds']:7.2f} "
              f"{m['cpu_seconds_per_gib']:10.2f} {m['max_rss_mib']:13.1f}")
    ratios = results["ratios"]
    print(f"\n  {'sink':10s} {'CPU s':>7s} {'capacity MiB/s':>15s} {'md5 CPU s':>10s}   (the fake, during that client's runs)")
    for name, r in results["uncapped"].items():
        m = r["median"]
        print(f"  {name:10s} {m['sink_cpu_seconds']:7.2f} {m['sink_mib_per_s']:15.1f} {m['sink_hash_cpu_seconds']:10.2f}")
    print(f"  sink capacity / fastest client {ratios['sink_over_fastest_client']:.2f}   (must be > 1: the clients are measured)")
    print(f"\n  curl's PUT alone: {results['uncapped']['curl']['median']['put_mib_per_s']:.1f} MiB/s")
    print(f"  throughput Zephlane / curl     {ratios['throughput_zephlane_over_curl']:.3f}   (goal >= 1.0)")
    print(f"  throughput Zephlane / curl's PUT alone "
          f"{ratios['throughput_zephlane_over_curl_put_alone']:.3f}")
    print(f"  CPU per GiB Zephlane / curl    {ratios['cpu_per_gib_zephlane_over_curl']:.3f}   (goal <= 1.5)")
    last = results["uncapped"]["zephlane"]["runs"][-1]
    print(f"  Zephlane chunks (last run), MiB: {chunk_text(last['chunks'])}")
    for label, fig in results.get("capped", {}).items():
        print(f"\n  capped at {args.cap_mib} MiB/s per request, {args.capped_size_mib} MiB, "
              f"{label}: from {fig['start_chunk_mb']} MiB, T {fig['seconds']:.2f} s")
        print(f"    {'chunk MiB':>10s} {'seconds':>8s} {'at cap s':>9s}")
        for c in fig["chunks"]:
            secs = "?" if c.get("seconds") is None else f"{c['seconds']:.2f}"
            print(f"    {c['bytes'] / MIB:10g} {secs:>8s} {c['seconds_at_cap']:9.2f}")


def find_fake(args):
    if args.fake:
        return os.path.abspath(args.fake)
    build = os.path.dirname(os.path.dirname(os.path.abspath(args.zephlane)))
    return os.path.join(build, "tests", "fake_google_server")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--zephlane", default="build/bench/zephlane_upload_bench",
                   help="the zephlane_upload_bench executable")
    p.add_argument("--fake", help="fake_google_server (default: tests/ of the zephlane binary's build dir)")
    p.add_argument("--size-mib", type=int, default=1024)
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--chunk-mb", type=int, default=32, help="Zephlane's uploadChunkMb in the uncapped runs")
    # At 6 MiB/s a 32 MiB chunk takes 5.3 s and a 128 MiB one 21 s, clear of the 4 s and 18 s marks
    # (at 8 MiB/s a 32 MiB chunk would sit right on 4 s); 448 MiB leaves room for 256 + 128 + 64.
    p.add_argument("--cap-mib", type=float, default=6, help="the fake's per-request read cap in the capped runs")
    p.add_argument("--capped-size-mib", type=int, default=448)
    p.add_argument("--grow-chunk-mb", type=int, default=4)
    p.add_argument("--shrink-chunk-mb", type=int, default=256)
    p.add_argument("--no-capped", action="store_true", help="skip the capped runs")
    p.add_argument("--timeout", type=float, default=900, help="per upload, seconds")
    p.add_argument("--json", help="write the results here")
    p.add_argument("--work-dir", help="parent of the temporary folder (default: the system's)")
    p.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = p.parse_args()

    for tool in ("curl",):
        if not shutil.which(tool):
            fail(f"{tool} is missing (scripts/install-deps.sh --bench installs it)")
    args.zephlane = os.path.abspath(args.zephlane)
    args.fake = find_fake(args)
    for binary, target in ((args.zephlane, "zephlane_upload_bench"), (args.fake, "fake_google_server")):
        if not os.access(binary, os.X_OK):
            fail(f"{binary} is not an executable (build the {target} target)")

    size = args.size_mib * MIB
    capped_size = args.capped_size_mib * MIB
    work = tempfile.mkdtemp(prefix="zephlane-upbench-", dir=args.work_dir)
    # The disk must hold the source file (one at a time) with room to spare.
    free = shutil.disk_usage(work).free
    if free < max(size, capped_size) + 2 * GIB:
        shutil.rmtree(work, ignore_errors=True)
        fail(f"only {free // MIB} MiB free under {work}")
    # A TERM from outside still removes the temporary folder (and its large file).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    results = {"nproc": os.cpu_count(), "cpus_usable": len(os.sched_getaffinity(0)),
               "loadavg_at_start": os.getloadavg(), "size_bytes": size,
               "repeat": args.repeat, "chunk_mb": args.chunk_mb,
               "versions": {"curl": first_line(["curl", "--version"]).split(" (")[0]}}
    try:
        source = os.path.join(work, "source.bin")
        log(f"source: {args.size_mib} MiB of random bytes")
        md5 = make_source_file(source, size)
        results["uncapped"] = uncapped(args, work, source, size, md5)
        os.remove(source)
        if not args.no_capped:
            results.update(cap_mib_per_s=args.cap_mib, capped_size_bytes=capped_size)
            log(f"source: {args.capped_size_mib} MiB of random bytes")
            capped_md5 = make_source_file(source, capped_size)
            results["capped"] = capped(args, work, source, capped_size, capped_md5)
            os.remove(source)
    finally:
        if args.keep:
            log(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)

    results["loadavg_at_end"] = os.getloadavg()
    curl, zl = results["uncapped"]["curl"]["median"], results["uncapped"]["zephlane"]["median"]
    results["ratios"] = {
        "throughput_zephlane_over_curl": curl["seconds"] / zl["seconds"],
        "throughput_zephlane_over_curl_put_alone": curl["put_seconds"] / zl["seconds"],
        "cpu_per_gib_zephlane_over_curl": zl["cpu_seconds_per_gib"] / curl["cpu_seconds_per_gib"],
        "curl_put_alone_mib_per_s": curl["put_mib_per_s"],
        "sink_over_fastest_client": min(curl["sink_mib_per_s"], zl["sink_mib_per_s"])
        / max(curl["mib_per_s"], zl["mib_per_s"]),
    }
    print_report(args, results)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=2)
        log(f"results written to {args.json}")


if __name__ == "__main__":
    try:
        main()
    except BenchFailure as e:
        log(f"upload bench FAILED: {e}")
        sys.exit(1)
