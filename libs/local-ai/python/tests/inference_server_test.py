"""The shipped inference server on its real interpreter: the 503 texts without a language
engine, the relay to a llama-server stand-in put first on PATH, and real English transcription
with pocketsphinx on an espeak-ng fixture. Run: python3 inference_server_test.py (from ctest)."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

from server_test_support import (dribble_until_closed, free_port, open_files_limit, open_slow_heads, process_ended,
                                 stop_process, wait_until)

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "inference_server.py")
FILES = ("gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf", "gemma-v11-lora.gguf")


def read_text(path):
    with open(path) as f:
        return f.read()


def read_json(path):
    return json.loads(read_text(path))


# The secret the editor gives each start; every request here carries it unless a test leaves it out.
TOKEN = os.urandom(32).hex()


def call(port, method, path, body=None, timeout=60, token=TOKEN):
    data = None if body is None else json.dumps(body).encode()
    headers = {"Content-Type": "application/json"}
    if token is not None:
        headers["Authorization"] = "Bearer " + token
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=data, method=method, headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


class Server:
    def __init__(self, root, path_dirs=(), env=None, open_files=None):
        self.port = free_port()
        self.models = os.path.join(root, "models")
        os.makedirs(os.path.join(self.models, "gemma-4-e2b-gguf"), exist_ok=True)
        e = dict(os.environ)
        e.pop("GEMMA4_GGUF_DIR", None)
        e["PATH"] = os.pathsep.join(list(path_dirs) + ["/usr/bin", "/bin"])
        e["VORNELO_SERVER_TOKEN"] = TOKEN
        e.update(env or {})
        # A file, not a pipe nobody reads: a server that logs much would stop at a full pipe.
        self.log = open(os.path.join(root, "server.log"), "w")
        self.proc = subprocess.Popen([sys.executable, SERVER, "--port", str(self.port), "--host", "127.0.0.1",
                                      "--model-dir", self.models, "--adapter", "a", "--vision-adapter", "v"],
                                     env=e, stdout=subprocess.DEVNULL, stderr=self.log,
                                     preexec_fn=open_files_limit(open_files) if open_files else None)
        assert wait_until(lambda: call(self.port, "GET", "/health")[0] == 200), "the server did not listen"

    def health(self):
        return json.loads(call(self.port, "GET", "/health")[1])

    def stop(self):
        stop_process(self.proc)
        self.log.close()


class InferenceServerTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vornelo-inference-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_every_request_needs_the_token(self):
        wav = os.path.join(self.root, "private.wav")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=0.5", wav], check=True)
        os.chmod(wav, 0o600)
        s = Server(self.root)
        try:
            for token in (None, "", TOKEN[:-1], TOKEN + "0", TOKEN.upper()):
                for method, path, body in (("GET", "/health", None), ("POST", "/transcribe", {"audio_path": wav}),
                                           ("POST", "/chat", {"message": "hi"}), ("POST", "/embed", {})):
                    self.assertEqual(call(s.port, method, path, body, token=token),
                                     (401, "missing or wrong server token"), (path, token))
        finally:
            s.stop()
        e = dict(os.environ)
        e.pop("VORNELO_SERVER_TOKEN", None)
        p = subprocess.run([sys.executable, SERVER, "--port", str(free_port()), "--host", "127.0.0.1", "--model-dir",
                            self.root, "--adapter", "a", "--vision-adapter", "v"], env=e, capture_output=True,
                           timeout=60)
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"refusing to serve without a token", p.stderr)

    def test_connections_with_heads_that_never_end_are_closed(self):
        s = Server(self.root, open_files=512)
        held = open_slow_heads(s.port, 600)
        try:
            self.assertEqual(call(s.port, "GET", "/health", timeout=20)[0], 200)
            self.assertEqual(dribble_until_closed(held, 30), 0)
            self.assertEqual(call(s.port, "GET", "/health", timeout=20)[0], 200)
        finally:
            for c in held:
                c.close()
            s.stop()

    def test_without_an_engine_every_model_endpoint_says_what_is_missing(self):
        s = Server(self.root)
        try:
            h = s.health()
            self.assertEqual(h["status"], "engine-missing")
            self.assertFalse(h["text_model_loaded"])
            self.assertFalse(h["text_model_ever_loaded"])
            missing = ("Language model not installed: llama-server (llama.cpp) was not found on PATH. "
                       "Install llama.cpp and restart.")
            self.assertEqual(call(s.port, "POST", "/chat", {"message": "hi", "history": [], "context": None}),
                             (503, missing))
            self.assertEqual(call(s.port, "POST", "/generate-script",
                                  {"duration": "1", "tone": "t", "topic": "t"}), (503, missing))
            self.assertEqual(call(s.port, "POST", "/analyze", {"images": ["QUJD"], "prompt": "p", "max_tokens": None}),
                             (503, missing))
            self.assertEqual(call(s.port, "POST", "/embed", {"texts": ["a"], "prefix": "query"}),
                             (503, "Embedding model not installed: the on-device models include no embedding model."))
        finally:
            s.stop()

    def test_relay_to_the_engine_and_its_lifetime(self):
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir)
        shutil.copy(os.path.join(HERE, "llama_server_stand_in.py"), os.path.join(bin_dir, "llama-server"))
        os.chmod(os.path.join(bin_dir, "llama-server"), 0o755)
        rec = os.path.join(self.root, "engine-requests")
        children = os.path.join(self.root, "children.json")
        s = Server(self.root, [bin_dir], {"STAND_IN_RECORD": rec, "STAND_IN_REPLY": "reply {n}",
                                          "VORNELO_CHILD_RECORD": children,
                                          "VORNELO_LLAMA_PID_FILE": os.path.join(self.root, "llama_server.pid")})
        # The files are not there: the engine is never started, and the reason is given.
        try:
            self.assertEqual(s.health()["status"], "engine-failed")
            status, text = call(s.port, "POST", "/chat", {"message": "hi", "history": []})
            self.assertEqual(status, 503)
            self.assertTrue(text.startswith("Language model failed to start: text model files missing"), text)
        finally:
            s.stop()

        for f in FILES:
            open(os.path.join(self.root, "models", "gemma-4-e2b-gguf", f), "w").close()
        s = Server(self.root, [bin_dir], {"STAND_IN_RECORD": rec, "STAND_IN_REPLY": "reply {n}",
                                          "STAND_IN_LOADING_PROBES": "3", "VORNELO_CHILD_RECORD": children,
                                          "VORNELO_LLAMA_PID_FILE": os.path.join(self.root, "llama_server.pid")})
        try:
            first = s.health()
            self.assertIn(first["status"], ("loading", "ok"))
            if first["status"] == "loading":
                self.assertEqual(call(s.port, "POST", "/chat", {"message": "hi", "history": []}),
                                 (503, "Language model is still loading. Please try again in a moment."))
            self.assertTrue(wait_until(lambda: s.health()["text_model_loaded"]))
            h = s.health()
            self.assertEqual((h["status"], h["vision_model_loaded"], h["text_model_ever_loaded"]), ("ok", True, True))
            d = os.path.join(self.root, "models", "gemma-4-e2b-gguf")
            argv = read_json(rec + ".argv")
            self.assertEqual(read_text(rec + ".token"), "", "the server's token never reaches its engine")
            self.assertEqual(argv[1:9], ["-m", os.path.join(d, FILES[0]), "--mmproj", os.path.join(d, FILES[1]),
                                         "--lora", os.path.join(d, FILES[2]), "--host", "127.0.0.1"])

            status, text = call(s.port, "POST", "/chat", {"message": "and now?", "history": [
                {"role": "user", "content": "hello"}, {"role": "assistant", "content": "hi"}], "context": {"clip": 2}})
            self.assertEqual((status, json.loads(text)), (200, {"response": "reply 1"}))
            status, text = call(s.port, "POST", "/generate-script", {"duration": "60 seconds", "previousScript": "old",
                                                                      "revision": "shorter", "tone": "calm",
                                                                      "topic": "rivers"})
            self.assertEqual(json.loads(text), {"script": "reply 2", "source": "local"})
            status, text = call(s.port, "POST", "/analyze", {"images": ["QUJD", "REVG"], "prompt": "describe",
                                                             "max_tokens": 96})
            self.assertEqual(json.loads(text), {"descriptions": [{"index": 0, "text": "reply 3"},
                                                                 {"index": 1, "text": "reply 4"}]})
            sent = [json.loads(l) for l in read_text(rec).splitlines()]
            self.assertEqual(sent[0]["messages"], [{"role": "system", "content": '{"clip": 2}'},
                                                   {"role": "user", "content": "hello"},
                                                   {"role": "assistant", "content": "hi"},
                                                   {"role": "user", "content": "and now?"}])
            self.assertIn("rivers", sent[1]["messages"][0]["content"])
            self.assertIn("old", sent[1]["messages"][0]["content"])
            self.assertEqual(sent[2]["max_tokens"], 96)
            self.assertEqual(sent[3]["messages"][0]["content"][1]["image_url"]["url"], "data:image/jpeg;base64,REVG")

            entries = read_json(children)["children"]
            self.assertEqual([e["name"] for e in entries], ["llama-server"])
            engine = entries[0]["pid"]
            self.assertEqual(read_text(os.path.join(self.root, "llama_server.pid")).strip(), str(engine))
        finally:
            s.stop()
        # Stopped with the server, and forgotten by the record.
        self.assertTrue(wait_until(lambda: process_ended(engine), 10))
        self.assertEqual(read_json(children)["children"], [])

        # A server killed outright takes its engine along.
        s = Server(self.root, [bin_dir], {"STAND_IN_RECORD": rec, "VORNELO_CHILD_RECORD": children,
                                          "VORNELO_LLAMA_PID_FILE": os.path.join(self.root, "llama_server.pid")})
        try:
            self.assertTrue(wait_until(lambda: s.health()["text_model_loaded"]))
            engine = read_json(children)["children"][0]["pid"]
            s.proc.kill()
            s.proc.wait()
            self.assertTrue(wait_until(lambda: process_ended(engine), 10), "the engine outlived its server")
        finally:
            s.stop()

    @unittest.skipUnless(shutil.which("espeak-ng") and os.path.isdir("/usr/share/pocketsphinx/model/en-us"),
                         "espeak-ng and pocketsphinx-en-us are installed by scripts/setup")
    def test_transcription_of_a_spoken_fixture(self):
        wav = os.path.join(self.root, "say.wav")
        subprocess.run(["espeak-ng", "-s", "130", "-w", wav, "open the project. then close the window and save everything"],
                       check=True)
        duration = float(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                         "csv=p=0", wav], check=True, capture_output=True, text=True).stdout)
        s = Server(self.root)
        try:
            status, text = call(s.port, "POST", "/transcribe",
                                {"audio_path": wav, "language": "auto", "word_timestamps": True})
            self.assertEqual(status, 200, text)
            r = json.loads(text)
            self.assertEqual(r["language"], "en")
            self.assertNotIn("source", r)
            self.assertTrue(r["text"].strip())
            self.assertTrue(r["segments"])
            last = 0.0
            for seg in r["segments"]:
                self.assertGreaterEqual(seg["start"], last)
                self.assertLessEqual(seg["start"], seg["end"])
                self.assertLessEqual(seg["end"], duration + 0.01)
                last = seg["start"]
                self.assertTrue(seg["words"])
                for w in seg["words"]:
                    self.assertGreaterEqual(w["start"], seg["start"])
                    self.assertLessEqual(w["end"], seg["end"])
                    self.assertNotIn(w["text"], ("<s>", "</s>", "<sil>", "[NOISE]"))
                    self.assertNotRegex(w["text"], r"\(\d+\)$")
            # Synthetic speech is recognised poorly: one robust word is enough.
            self.assertTrue({"open", "project", "close", "window", "save"} & set(r["text"].split()), r["text"])
            status, text = call(s.port, "POST", "/transcribe", {"audio_path": wav, "language": "en",
                                                                "word_timestamps": False})
            self.assertNotIn("words", json.loads(text)["segments"][0])

            missing = os.path.join(self.root, "nope.wav")
            self.assertEqual(call(s.port, "POST", "/transcribe", {"audio_path": missing, "language": "auto",
                                                                  "word_timestamps": False}),
                             (400, "audio file not found or not readable: " + missing))
            junk = os.path.join(self.root, "junk.wav")
            with open(junk, "w") as f:
                f.write("not audio")
            status, text = call(s.port, "POST", "/transcribe", {"audio_path": junk, "language": "auto",
                                                                "word_timestamps": False})
            self.assertEqual(status, 400)
            self.assertTrue(text.startswith("could not decode audio: "), text)
            self.assertEqual(call(s.port, "POST", "/transcribe", {"audio_path": wav, "language": "fr",
                                                                  "word_timestamps": False}),
                             (400, "Speech recognition for fr is not installed (English only)."))
        finally:
            s.stop()


if __name__ == "__main__":
    unittest.main()
