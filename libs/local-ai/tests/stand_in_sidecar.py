# A stand-in for the sidecar servers in tests, steered by behaviour.json beside it (a section
# named after the script, else the whole file). Standard library only.
import json
import os
import signal
import sys

here = os.path.dirname(os.path.abspath(__file__))
name = os.path.basename(__file__)
try:
    with open(os.path.join(here, "behaviour.json")) as f:
        b = json.load(f)
except OSError:
    b = {}
b = b.get(name, b)
args = sys.argv[1:]
port = int(args[args.index("--port") + 1])

def text(x):
    return os.fsencode(x).decode("utf-8", "replace")


if "record" in b:
    target = b["record"] + "." + str(os.getpid())
    with open(target + ".tmp", "w") as f:
        json.dump({"argv": [text(a) for a in sys.argv],
                   "argv_hex": [os.fsencode(a).hex() for a in sys.argv],
                   "env": {text(k): text(v) for k, v in os.environ.items()}, "pid": os.getpid()}, f)
    os.rename(target + ".tmp", target)
for hexline in b.get("stdout_hex", []):
    sys.stdout.buffer.write(bytes.fromhex(hexline))
sys.stdout.flush()
for line in b.get("stderr", []):
    sys.stderr.write(line + "\n")
sys.stderr.flush()
if "exit" in b:
    print(b.get("print", "exiting"), flush=True)
    sys.exit(b["exit"])
if b.get("ignore_term"):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
else:
    signal.signal(signal.SIGTERM, lambda *a: os._exit(0))
import http.server  # noqa: E402  (after the early exit: a loaded machine still exits at once)
import threading  # noqa: E402
import time  # noqa: E402

time.sleep(b.get("listen_after", 0))

probes = 0
lock = threading.Lock()


token = os.environ.get("VORNELO_SERVER_TOKEN", "")


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def refused(self):
        """With "require_token", a request without this start's token gets 401, as from the real servers."""
        if not b.get("require_token") or self.headers.get("Authorization", "") == "Bearer " + token:
            return False
        self.send_response(401)
        self.send_header("Content-Length", "0")
        self.end_headers()
        return True

    def do_GET(self):
        global probes
        if self.refused():
            return
        with lock:
            probes += 1
            n = probes
        k = b.get("loaded_after_probes", 0)
        loaded = k > 0 and n >= k
        body = json.dumps({"status": "ok", "text_model_loaded": loaded, "vision_model_loaded": False,
                           "model_dir": None, "text_model_ever_loaded": loaded}).encode()
        status = b.get("health_status", 200)
        if n < b.get("healthy_from_probe", 0):
            status = 503
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.refused():
            return
        reply = b.get("posts", {}).get(self.path, {"status": 404, "body": "no reply scripted"})
        body = reply["body"].encode()
        self.send_response(reply["status"])
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


handed = os.environ.get("VORNELO_LISTEN_FD")
if handed:
    # The bound socket the program handed over, as the real servers take it.
    import socket  # noqa: E402

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler, bind_and_activate=False)
    server.socket.close()
    server.socket = socket.socket(fileno=int(handed))
    server.server_activate()
else:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
print("listening on 127.0.0.1:%d" % port, flush=True)
server.serve_forever()
