#!/usr/bin/python3
# A stand-in for llama.cpp's llama-server in tests (standard library only): /health answers 503
# for its first STAND_IN_LOADING_PROBES probes, then 200; /v1/chat/completions answers the
# reply scripted in STAND_IN_REPLY (its "{n}" replaced by the request's number) and records each
# request body, one JSON line, into STAND_IN_RECORD; it ends on SIGTERM.
import http.server
import json
import os
import signal
import sys

args = sys.argv[1:]
port = int(args[args.index("--port") + 1])
loading = int(os.environ.get("STAND_IN_LOADING_PROBES", "2"))
reply = os.environ.get("STAND_IN_REPLY", "reply {n}")
record = os.environ.get("STAND_IN_RECORD")
if record:
    with open(record + ".argv", "w") as f:
        json.dump(sys.argv, f)
    with open(record + ".token", "w") as f:
        f.write(os.environ.get("VORNELO_SERVER_TOKEN", ""))
signal.signal(signal.SIGTERM, lambda *a: os._exit(0))
state = {"probes": 0, "requests": 0}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        state["probes"] += 1
        if state["probes"] <= loading:
            self.answer(503, {"error": {"message": "Loading model"}})
        else:
            self.answer(200, {"status": "ok"})

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        state["requests"] += 1
        if record:
            with open(record, "a") as f:
                f.write(body.decode() + "\n")
        text = reply.replace("{n}", str(state["requests"]))
        self.answer(200, {"choices": [{"message": {"role": "assistant", "content": text}}]})


print("stand-in llama-server on %d" % port, flush=True)
http.server.HTTPServer(("127.0.0.1", port), Handler).serve_forever()
