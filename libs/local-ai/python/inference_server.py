"""The on-device inference server.

Started by the editor as: inference_server.py --port N --host 127.0.0.1 --model-dir DIR
--adapter DIR --vision-adapter DIR, with the start's token in VORNELO_SERVER_TOKEN and the
bound socket as descriptor 3 (see local_server.py). It serves the loopback interface only, and
only requests that carry the token.

- Language: chat, script writing and image descriptions are relayed to llama.cpp's
  llama-server, which this server starts as its own child when it is on PATH and the three
  text-model files are present. Without it those endpoints answer 503 with a text that says
  what is missing; nothing here pretends to be a model.
- Speech: /transcribe runs for real with pocketsphinx and Debian's English models, the audio
  decoded by ffmpeg.
- Embeddings: the on-device models include no embedding model; /embed says so.
"""
import argparse
import fcntl
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

import anyio
from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse, PlainTextResponse

from local_server import die_with_this_process, dies_with_this_thread, require_token, serve, start_token

TEXT_MODEL_FILES = ("gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf", "gemma-v11-lora.gguf")
SPEECH_MODEL_DIR = "/usr/share/pocketsphinx/model/en-us"
FILLERS = {"<s>", "</s>", "<sil>", "[NOISE]"}


def log(text):
    print(text, file=sys.stderr, flush=True)



def text_model_dir(model_dir):
    override = os.environ.get("GEMMA4_GGUF_DIR", "").strip()
    if override:
        if override == "~" or override.startswith("~/"):
            return os.path.expanduser(override)
        return override
    return os.path.join(model_dir, "gemma-4-e2b-gguf")


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_time_of(pid):
    with open("/proc/%d/stat" % pid) as f:
        stat = f.read()
    # The command name may hold spaces and parentheses: fields count from the last ")".
    return int(stat[stat.rindex(")") + 2:].split()[19])


class ChildRecord:
    """The program's record of the children it started (VORNELO_CHILD_RECORD), so that an
    engine left by a crashed run is found and stopped by the program's reaper."""

    def __init__(self, path):
        self.path = path

    def _change(self, change):
        if not self.path:
            return
        try:
            with open(self.path + ".lock", "a+") as lock:
                fcntl.flock(lock, fcntl.LOCK_EX)
                try:
                    with open(self.path) as f:
                        data = json.load(f)
                    children = data.get("children", []) if isinstance(data, dict) else []
                except (OSError, ValueError):
                    children = []
                children = change(children)
                tmp = self.path + ".engine.tmp"
                fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                with os.fdopen(fd, "w") as f:
                    json.dump({"children": children}, f, indent=2)
                    f.flush()
                    os.fsync(f.fileno())
                os.replace(tmp, self.path)
        except OSError as e:
            log("could not update the child record: %s" % e)

    def add(self, pid):
        try:
            entry = {
                "name": "llama-server",
                "pid": pid,
                "start_time": start_time_of(pid),
                "exe_hex": os.fsencode(os.readlink("/proc/%d/exe" % pid)).hex(),
                "script_hex": "",
                "owner_pid": os.getppid(),
                "owner_start_time": start_time_of(os.getppid()),
            }
        except (OSError, ValueError) as e:
            log("could not describe the language engine: %s" % e)
            return
        self._change(lambda cs: [c for c in cs if c.get("pid") != pid] + [entry])

    def remove(self, pid):
        self._change(lambda cs: [c for c in cs if c.get("pid") != pid])


class Engine:
    """llama-server as this server's child, and what it can answer now."""

    def __init__(self, gguf_dir, record, pid_file):
        self.gguf_dir = gguf_dir
        self.record = record
        self.pid_file = pid_file
        self.lock = threading.Lock()
        self.proc = None
        self.port = None
        self.state = "engine-missing"
        self.reason = ""
        self.loaded = False
        self.ever_loaded = False
        self.stopping = False

    def start(self):
        program = shutil.which("llama-server")
        if not program:
            log("llama-server (llama.cpp) is not on PATH: chat, scripts and image descriptions are unavailable")
            return
        missing = [f for f in TEXT_MODEL_FILES if not os.path.exists(os.path.join(self.gguf_dir, f))]
        if missing:
            self._failed("text model files missing under %s: %s" % (self.gguf_dir, ", ".join(missing)))
            return
        self.port = free_port()
        d = self.gguf_dir
        argv = [program, "-m", os.path.join(d, TEXT_MODEL_FILES[0]), "--mmproj", os.path.join(d, TEXT_MODEL_FILES[1]),
                "--lora", os.path.join(d, TEXT_MODEL_FILES[2]), "--host", "127.0.0.1", "--port", str(self.port)]
        try:
            self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, preexec_fn=die_with_this_process)
        except OSError as e:
            self._failed("could not start llama-server: %s" % e)
            return
        self.state = "loading"
        log("language engine started (pid %d, port %d)" % (self.proc.pid, self.port))
        self.record.add(self.proc.pid)
        if self.pid_file:
            try:
                with open(self.pid_file, "w") as f:
                    f.write("%d\n" % self.proc.pid)
            except OSError:
                pass
        threading.Thread(target=self._copy_output, daemon=True).start()
        threading.Thread(target=self._watch, daemon=True).start()

    def _failed(self, reason):
        self.state = "engine-failed"
        self.reason = reason
        self.loaded = False
        log("language engine failed: %s" % reason)

    def _copy_output(self):
        for line in self.proc.stdout:
            sys.stderr.write("llama-server: " + line.decode("utf-8", "replace").rstrip("\n") + "\n")
            sys.stderr.flush()

    def _watch(self):
        while not self.stopping:
            code = self.proc.poll()
            if code is not None:
                if not self.stopping:
                    self._failed("llama-server exited with status %d" % code)
                    self.record.remove(self.proc.pid)
                return
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/health" % self.port, timeout=2) as r:
                    ok = r.status == 200
            except (urllib.error.URLError, OSError, ValueError):
                ok = False
            self.loaded = ok
            if ok:
                self.ever_loaded = True
                self.state = "ok"
            else:
                self.state = "loading"
            time.sleep(0.5 if not ok else 2.0)

    def stop(self):
        self.stopping = True
        proc = self.proc
        if proc is None or proc.poll() is not None:
            return
        proc.terminate()
        try:
            proc.wait(3)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        self.record.remove(proc.pid)
        if self.pid_file:
            try:
                os.remove(self.pid_file)
            except OSError:
                pass

    def unavailable(self):
        """The 503 text while the engine cannot answer, or None."""
        if self.state == "ok" and self.loaded:
            return None
        if self.state == "engine-missing":
            return ("Language model not installed: llama-server (llama.cpp) was not found on PATH. "
                    "Install llama.cpp and restart.")
        if self.state == "engine-failed":
            return "Language model failed to start: %s" % self.reason
        return "Language model is still loading. Please try again in a moment."

    def complete(self, messages, max_tokens=None):
        body = {"messages": messages}
        if max_tokens is not None:
            body["max_tokens"] = max_tokens
        req = urllib.request.Request("http://127.0.0.1:%d/v1/chat/completions" % self.port,
                                     data=json.dumps(body).encode(), headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=300) as r:
                reply = json.load(r)
        except urllib.error.HTTPError as e:
            raise EngineError("%d %s" % (e.code, e.read().decode("utf-8", "replace")))
        except (urllib.error.URLError, OSError, ValueError) as e:
            raise EngineError(str(e))
        try:
            return reply["choices"][0]["message"]["content"]
        except (KeyError, IndexError, TypeError):
            raise EngineError("reply without choices[0].message.content")


class EngineError(Exception):
    pass


class Speech:
    """pocketsphinx with Debian's English models, loaded on first use and kept."""

    def __init__(self):
        self.lock = threading.Lock()
        self.decoder = None

    def _decoder(self):
        if self.decoder is None:
            from pocketsphinx import Decoder
            c = Decoder.default_config()
            c.set_string("-hmm", os.path.join(SPEECH_MODEL_DIR, "en-us"))
            c.set_string("-lm", os.path.join(SPEECH_MODEL_DIR, "en-us.lm.bin"))
            c.set_string("-dict", os.path.join(SPEECH_MODEL_DIR, "cmudict-en-us.dict"))
            c.set_string("-logfn", os.devnull)
            self.decoder = Decoder(c)
        return self.decoder

    def transcribe(self, pcm, word_timestamps):
        segments = []
        with self.lock:
            d = self._decoder()

            def collect():
                words = []
                for s in d.seg():
                    w = s.word
                    if w in FILLERS or w.startswith("[") or w.startswith("++"):
                        continue
                    words.append({"text": re.sub(r"\(\d+\)$", "", w), "start": s.start_frame / 100.0,
                                  "end": (s.end_frame + 1) / 100.0})
                if words:
                    seg = {"text": " ".join(w["text"] for w in words), "start": words[0]["start"],
                           "end": words[-1]["end"]}
                    if word_timestamps:
                        seg["words"] = words
                    segments.append(seg)

            d.start_utt()
            in_speech = False
            for i in range(0, len(pcm), 4096):
                d.process_raw(pcm[i:i + 4096], False, False)
                if d.get_in_speech() != in_speech:
                    in_speech = d.get_in_speech()
                    if not in_speech:
                        d.end_utt()
                        collect()
                        d.start_utt()
            d.end_utt()
            collect()
        # Times never past the end of the audio (16 kHz, 2 bytes a sample).
        duration = len(pcm) / 32000.0
        for seg in segments:
            seg["end"] = min(seg["end"], duration)
            for w in seg.get("words", []):
                w["end"] = min(w["end"], duration)
        return {"text": " ".join(s["text"] for s in segments), "segments": segments, "language": "en"}


def decode_audio(path):
    ffmpeg = os.environ.get("FFMPEG_PATH") or "ffmpeg"
    p = subprocess.run(dies_with_this_thread([ffmpeg, "-hide_banner", "-nostdin", "-v", "error", "-i", path, "-vn",
                                              "-ac", "1", "-ar", "16000", "-f", "s16le", "-"]),
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        lines = [l for l in p.stderr.decode("utf-8", "replace").splitlines() if l.strip()]
        raise ValueError(lines[-1] if lines else "ffmpeg exited with status %d" % p.returncode)
    return p.stdout


def plain(status, text):
    return PlainTextResponse(text, status_code=status)


def build_app(engine, speech, gguf_dir):
    app = FastAPI()

    @app.get("/health")
    def health():
        loaded = engine.state == "ok" and engine.loaded
        return {
            "status": engine.state,
            "text_model_loaded": loaded,
            "vision_model_loaded": loaded,
            "model_dir": gguf_dir,
            "text_model_ever_loaded": engine.ever_loaded,
        }

    def relay(answer):
        busy = engine.unavailable()
        if busy:
            return plain(503, busy)
        try:
            return JSONResponse(answer())
        except EngineError as e:
            return plain(502, "Language model error: %s" % e)

    async def body_of(request):
        try:
            data = await request.json()
        except ValueError:
            return None
        return data if isinstance(data, dict) else None

    @app.post("/chat")
    async def chat(request: Request):
        data = await body_of(request)
        if data is None:
            return plain(400, "request body must be a JSON object")

        def answer():
            messages = []
            if data.get("context") is not None:
                messages.append({"role": "system", "content": json.dumps(data["context"])})
            for m in data.get("history") or []:
                messages.append({"role": m.get("role", "user"), "content": m.get("content", "")})
            messages.append({"role": "user", "content": data.get("message", "")})
            return {"response": engine.complete(messages)}

        return relay(answer)

    @app.post("/generate-script")
    async def generate_script(request: Request):
        data = await body_of(request)
        if data is None:
            return plain(400, "request body must be a JSON object")

        def answer():
            prompt = "Write a narration script about %s. Tone: %s. Length when read aloud: %s." % (
                data.get("topic", ""), data.get("tone", ""), data.get("duration", ""))
            if data.get("previousScript"):
                prompt += "\n\nThe earlier script:\n%s" % data["previousScript"]
            if data.get("revision"):
                prompt += "\n\nRevise it as follows: %s" % data["revision"]
            prompt += "\n\nAnswer with the script text only."
            return {"script": engine.complete([{"role": "user", "content": prompt}]), "source": "local"}

        return relay(answer)

    @app.post("/analyze")
    async def analyze(request: Request):
        data = await body_of(request)
        if data is None:
            return plain(400, "request body must be a JSON object")

        def answer():
            out = []
            for i, image in enumerate(data.get("images") or []):
                content = [{"type": "text", "text": data.get("prompt", "")},
                           {"type": "image_url", "image_url": {"url": "data:image/jpeg;base64," + image}}]
                out.append({"index": i,
                            "text": engine.complete([{"role": "user", "content": content}], data.get("max_tokens"))})
            return {"descriptions": out}

        return relay(answer)

    @app.post("/embed")
    def embed():
        return plain(503, "Embedding model not installed: the on-device models include no embedding model.")

    @app.post("/transcribe")
    async def transcribe(request: Request):
        data = await body_of(request)
        if data is None or not isinstance(data.get("audio_path"), str):
            return plain(400, "request body must be a JSON object with audio_path")
        path = data["audio_path"]
        language = data.get("language") or "auto"
        if not isinstance(language, str) or not (language == "auto" or language.lower().startswith("en")):
            return plain(400, "Speech recognition for %s is not installed (English only)." % language)
        # One text whether the file is missing or unreadable: an answer never tells whether a
        # path this server cannot read exists.
        if not os.path.isfile(path) or not os.access(path, os.R_OK):
            return plain(400, "audio file not found or not readable: %s" % path)

        def work():
            try:
                pcm = decode_audio(path)
            except ValueError as e:
                return plain(400, "could not decode audio: %s" % e)
            try:
                return JSONResponse(speech.transcribe(pcm, bool(data.get("word_timestamps"))))
            except ImportError:
                return plain(503, "Speech recognition not installed: python3-pocketsphinx and pocketsphinx-en-us "
                                  "are needed.")

        # The decoder blocks: off the event loop, one file at a time.
        return await anyio.to_thread.run_sync(work)

    return app


def main():
    parser = argparse.ArgumentParser(description="on-device inference server")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--model-dir", required=True)
    parser.add_argument("--adapter", required=True)
    parser.add_argument("--vision-adapter", required=True)
    args = parser.parse_args()
    token = start_token(args.host)
    if token is None:
        return 2

    gguf_dir = text_model_dir(args.model_dir)
    engine = Engine(gguf_dir, ChildRecord(os.environ.get("VORNELO_CHILD_RECORD")),
                    os.environ.get("VORNELO_LLAMA_PID_FILE"))
    engine.start()
    app = build_app(engine, Speech(), gguf_dir)
    require_token(app, token)

    @app.on_event("shutdown")
    def stop_engine():
        engine.stop()

    print("inference server on 127.0.0.1:%d, text model directory %s" % (args.port, gguf_dir), flush=True)
    try:
        serve(app, args.port, "warning")
    finally:
        engine.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
