"""The on-device inference server.

Started by the editor as: inference_server.py --port N --host 127.0.0.1 --model-dir DIR
--adapter DIR --vision-adapter DIR. It listens on the loopback interface only and answers
GET /health with what is true right now. The text model and its endpoints are loaded by a later
release of this server; until then it reports the model as not loaded and serves nothing else.
"""
import argparse
import os
import sys

import uvicorn
from fastapi import FastAPI


def text_model_dir(model_dir):
    override = os.environ.get("GEMMA4_GGUF_DIR", "").strip()
    if override:
        if override == "~" or override.startswith("~/"):
            return os.path.expanduser(override)
        return override
    return os.path.join(model_dir, "gemma-4-e2b-gguf")


def main():
    parser = argparse.ArgumentParser(description="on-device inference server")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--model-dir", required=True)
    parser.add_argument("--adapter", required=True)
    parser.add_argument("--vision-adapter", required=True)
    args = parser.parse_args()
    if args.host != "127.0.0.1":
        print("refusing to listen on %s: only 127.0.0.1 is served" % args.host, file=sys.stderr)
        return 2

    gguf_dir = text_model_dir(args.model_dir)
    app = FastAPI()

    @app.get("/health")
    def health():
        return {
            "status": "ok",
            "text_model_loaded": False,
            "vision_model_loaded": False,
            "model_dir": gguf_dir,
            "text_model_ever_loaded": False,
        }

    print("inference server on 127.0.0.1:%d, text model directory %s" % (args.port, gguf_dir), flush=True)
    print("adapter %s, vision adapter %s; no model is loaded" % (args.adapter, args.vision_adapter),
          file=sys.stderr, flush=True)
    # uvicorn ends cleanly on SIGTERM.
    uvicorn.run(app, host="127.0.0.1", port=args.port, log_level="info", access_log=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
