"""What the sidecar server tests share: a free port, the wait for a started server, and its stop."""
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
