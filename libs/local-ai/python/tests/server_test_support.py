"""What the sidecar server tests share: a free port, the wait for a started server, its stop, and
the clients that hold connections open with request heads that never end."""
import resource
import select
import signal
import socket
import subprocess
import time
import urllib.error


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def wait_until(check, limit=30, alive=None):
    """The first true answer of check(), asked every 0.1 s for up to limit seconds; None when it
    never came or alive() said the server is gone. A refused or failed connection is asked again."""
    end = time.time() + limit
    while time.time() < end and (alive is None or alive()):
        try:
            answer = check()
            if answer:
                return answer
        except (urllib.error.URLError, OSError):
            pass
        time.sleep(0.1)
    return None


def process_ended(pid):
    """Gone, or a zombie that whoever adopted it has not reaped yet."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(") ", 1)[1][0] == "Z"
    except (OSError, IndexError):
        return True


def stop_process(proc, grace=10):
    """SIGTERM, and SIGKILL after grace seconds."""
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def open_files_limit(n):
    """For preexec_fn: the child may hold at most n open files, as a busy desktop session may."""
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))


def open_slow_heads(port, count):
    """count connections to the server, each with the first byte of a request head sent."""
    held = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        s.sendall(b"G")
        held.append(s)
    return held


def closed_by_server(s):
    """Whether the server has closed the connection (without waiting)."""
    try:
        poller = select.poll()  # select() takes no descriptor past 1023
        poller.register(s, select.POLLIN)
        if not poller.poll(0):
            return False
        return s.recv(4096) == b""
    except OSError:
        return True


def dribble_until_closed(held, limit):
    """Sends one more byte of a head that never ends on every connection twice a second until the
    server has closed each, for at most limit seconds; closes them all and returns how many the
    server still held at the end."""
    open_ = list(held)
    end = time.time() + limit
    while open_ and time.time() < end:
        kept = []
        for s in open_:
            if closed_by_server(s):
                s.close()
                continue
            try:
                s.send(b"E")  # the request line "GEEE..." never ends
                kept.append(s)
            except OSError:
                s.close()
        open_ = kept
        time.sleep(0.5)
    for s in open_:
        s.close()
    return len(open_)
