"""The on-device media server.

Started by the editor as: media_server.py --port N --host 127.0.0.1, with ACE_STEP_MODEL_DIR
and REAL_ESRGAN_MODEL_DIR in its environment. It listens on the loopback interface only and
answers GET /health once it listens. Its generation endpoints come with a later release; until
then no other path is served.
"""
import argparse
import os
import sys

import uvicorn
from fastapi import FastAPI


def main():
    parser = argparse.ArgumentParser(description="on-device media server")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()
    if args.host != "127.0.0.1":
        print("refusing to listen on %s: only 127.0.0.1 is served" % args.host, file=sys.stderr)
        return 2

    app = FastAPI()

    @app.get("/health")
    def health():
        return {"status": "ok"}

    print("media server on 127.0.0.1:%d" % args.port, flush=True)
    print("music models in %s, upscaling models in %s" % (os.environ.get("ACE_STEP_MODEL_DIR", "(unset)"),
                                                         os.environ.get("REAL_ESRGAN_MODEL_DIR", "(unset)")),
          file=sys.stderr, flush=True)
    uvicorn.run(app, host="127.0.0.1", port=args.port, log_level="info", access_log=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
