#!/usr/bin/env python3
"""Hand-run load check of cloud-service on loopback; bounded in count and time, stops by itself.

    reference_service/load_check.py BUILD/bin/cloud-service

1. reports: SENDERS threads post REPORTS signed reports each; prints the rate and checks that
   every acknowledged report is in the store.
2. kill -9: the same load, the service killed with SIGKILL half-way; every report it
   acknowledged must be in the store afterwards.
3. slow clients: 200 idle and 30 trickling connections (one header byte a second), and the
   time a normal report and install-info request take meanwhile.
"""
import hashlib, http.client, os, shutil, signal, socket, sqlite3, subprocess, sys, tempfile, threading, time

SENDERS, REPORTS = 50, 40
KEY, PROJECT, BUSINESS = "K7RD4PLMZQ2WX9TBNVHE", "RevEzuru", "RuvorEVIzedE2"


def record(text):
    return "2026.12.08 20:31:03\tRUN\t52:54:00:12:34:56\t\t\t10.0.0.7\t\t28\t9\t" + text + "\t\t\t\t"


def sign(body):
    return hashlib.md5((KEY + PROJECT + "|" + BUSINESS + "|" + body + KEY).encode()).hexdigest().upper()


def start(exe, root):
    proc = subprocess.Popen([exe, "--root", root, "--http-port", "auto"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    port = 0
    for line in proc.stdout:
        if line.startswith("http "):
            port = int(line.split()[2])
        if line.strip() == "ready":
            return proc, port
    raise SystemExit("service did not start")


def post_report(port, text, timeout=10):
    body = record(text)
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request("POST", "/commonReport/report", body.encode(),
                     {"projectId": PROJECT, "businessId": BUSINESS, "sign": sign(body)})
        return conn.getresponse().status
    except OSError:
        return -1
    finally:
        conn.close()


def stored(root):
    db = sqlite3.connect(os.path.join(root, "reports.db"))
    rows = {r[0] for r in db.execute("SELECT first_text FROM reports")}
    db.close()
    return rows


def load(port, acked, stop_after=None):
    lock = threading.Lock()

    def sender(n):
        for i in range(REPORTS):
            text = "s%d-%d" % (n, i)
            if post_report(port, text) == 200:
                with lock:
                    acked.add(text)
            elif stop_after:
                return
    threads = [threading.Thread(target=sender, args=(n,)) for n in range(SENDERS)]
    for t in threads:
        t.start()
    if stop_after:
        stop_after()
    for t in threads:
        t.join()


def reports_check(exe):
    root = tempfile.mkdtemp(prefix="qv-load-")
    open(os.path.join(root, "catalogue.json"), "w").write("{}")
    proc, port = start(exe, root)
    acked = set()
    began = time.time()
    load(port, acked)
    took = time.time() - began
    proc.terminate(); proc.wait()
    missing = acked - stored(root)
    shutil.rmtree(root)
    print("reports: %d sent, %d acknowledged in %.2f s (%.0f/s), %d acknowledged but missing"
          % (SENDERS * REPORTS, len(acked), took, len(acked) / took, len(missing)))


def kill_check(exe):
    root = tempfile.mkdtemp(prefix="qv-kill-")
    open(os.path.join(root, "catalogue.json"), "w").write("{}")
    proc, port = start(exe, root)
    acked = set()

    def killer():
        while len(acked) < SENDERS * REPORTS // 2:
            time.sleep(0.01)
        proc.send_signal(signal.SIGKILL)
    load(port, acked, killer)
    proc.wait()
    rows = stored(root)
    shutil.rmtree(root)
    print("kill -9: %d acknowledged before the kill, %d rows stored, %d acknowledged but missing"
          % (len(acked), len(rows), len(acked - rows)))


def slow_clients_check(exe):
    root = tempfile.mkdtemp(prefix="qv-slow-")
    os.makedirs(os.path.join(root, "packages"))
    open(os.path.join(root, "packages", "c.7z"), "wb").write(b"0123456789")
    open(os.path.join(root, "catalogue.json"), "w").write(
        '{"default": {"file": "packages/c.7z", "version": "1.0.0.0"}}')
    proc, port = start(exe, root)
    idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(200)]
    tricklers = [socket.create_connection(("127.0.0.1", port)) for _ in range(30)]
    head = b"POST /commonReport/report HTTP/1.1\r\nHost: x\r\nX-Pad: "
    times = []
    for second in range(8):
        for i, s in enumerate(tricklers):
            try:
                s.send(head[second:second + 1])
            except OSError:
                pass
        if second >= 2:
            began = time.time()
            status = post_report(port, "normal %d" % second, timeout=30)
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            conn.request("POST", "/pc/UpdateRequest", b'{"product": 6, "channelNo": "1001"}')
            info = conn.getresponse().status
            conn.close()
            times.append((time.time() - began, status, info))
        time.sleep(1)
    for s in idle + tricklers:
        s.close()
    proc.terminate(); proc.wait()
    shutil.rmtree(root)
    print("slow clients: report + install info answered in " +
          ", ".join("%.1f ms (%d, %d)" % (t * 1000, s, i) for t, s, i in times))


if __name__ == "__main__":
    exe = sys.argv[1]
    reports_check(exe)
    kill_check(exe)
    slow_clients_check(exe)
