"""The shipped media server on its real interpreter with stand-in engines (tests/stand_in_engines)
put into temporary model folders beside empty model files: the texts without an engine, the
engine's command lines, the JPEG and the upscaled files of the asked size, the names that never
replace a file, and the checks of the title card's colours. Run: python3 media_server_test.py."""
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.error
import urllib.request

from server_test_support import (dribble_until_closed, free_port, open_files_limit, open_slow_heads, process_ended,
                                 stop_process, wait_until)

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "media_server.py")
ENGINES = os.path.join(HERE, "stand_in_engines")
IMAGE_MISSING = ("Image generation model not installed: no `sd` program beside the model files. "
                 "Download the Image generation model in Settings.")
UPSCALE_MISSING = ("Upscaling model not installed: no `realesrgan-ncnn-vulkan` program beside the model files. "
                   "Download the Upscaling model in Settings.")


# The secret the editor gives each start; every request here carries it unless a test leaves it out.
TOKEN = base64.b16encode(os.urandom(32)).decode().lower()


def call(port, path, body, timeout=120, token=TOKEN):
    data = body if isinstance(body, bytes) else json.dumps(body).encode()
    headers = {"Content-Type": "application/json"}
    if token is not None:
        headers["Authorization"] = "Bearer " + token
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=data, method="POST", headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.headers.get("Content-Type"), r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers.get("Content-Type"), e.read()


def detail(reply):
    return reply[0], json.loads(reply[2])["detail"]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + list(args), check=True)


def size_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                          "stream=codec_type,width,height,nb_read_frames", "-of", "json", path],
                         capture_output=True, check=True).stdout
    return [{k: s.get(k) for k in ("codec_type", "width", "height", "nb_read_frames")}
            for s in json.loads(out)["streams"]]


def calls(folder):
    with open(os.path.join(folder, "calls.jsonl")) as f:
        return [json.loads(l) for l in f]


class Server:
    def __init__(self, root, open_files=None):
        self.port = free_port()
        self.home = os.path.join(root, "home")
        self.models = os.path.join(root, "models")
        os.makedirs(self.models, exist_ok=True)
        e = dict(os.environ)
        e.update({"HOME": self.home, "ACE_STEP_MODEL_DIR": os.path.join(self.models, "ace-step"),
                  "REAL_ESRGAN_MODEL_DIR": os.path.join(self.models, "real-esrgan"),
                  "TMPDIR": os.path.join(root, "tmp"), "XDG_RUNTIME_DIR": "", "VORNELO_SERVER_TOKEN": TOKEN})
        os.makedirs(e["TMPDIR"], exist_ok=True)
        self.log = open(os.path.join(root, "server.log"), "w")
        self.proc = subprocess.Popen([sys.executable, SERVER, "--port", str(self.port), "--host", "127.0.0.1"],
                                     env=e, stdout=subprocess.DEVNULL, stderr=self.log,
                                     preexec_fn=open_files_limit(open_files) if open_files else None)
        req = urllib.request.Request("http://127.0.0.1:%d/health" % self.port,
                                     headers={"Authorization": "Bearer " + TOKEN})
        if wait_until(lambda: urllib.request.urlopen(req, timeout=2).close() is None,
                      alive=lambda: self.proc.poll() is None):
            return
        self.stop()
        with open(os.path.join(root, "server.log")) as f:
            raise AssertionError("the media server did not listen: " + f.read())

    def stop(self):
        stop_process(self.proc)
        self.log.close()


def engine_in(folder, name, files=()):
    os.makedirs(folder, exist_ok=True)
    for f in files:
        open(os.path.join(folder, f), "w").close()
    shutil.copy(os.path.join(ENGINES, name), os.path.join(folder, name))
    os.chmod(os.path.join(folder, name), 0o755)
    return folder


class MediaServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="vornelo-media-")
        cls.server = Server(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def post(self, path, body):
        return call(self.server.port, path, body)

    def test_1_without_engines_each_endpoint_says_what_to_download(self):
        media = os.path.join(self.root, "plain")
        os.makedirs(media)
        png = os.path.join(media, "a.png")
        ffmpeg("-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", png)
        # Model files without their program are not an engine.
        for f in ("flux-2-klein-4b-Q4_0.gguf", "qwen_3_4b_Q4_0.gguf"):
            os.makedirs(os.path.join(self.server.models, "flux-klein-gguf"), exist_ok=True)
            open(os.path.join(self.server.models, "flux-klein-gguf", f), "w").close()
        self.assertEqual(detail(self.post("/t2i", {"prompt": "cat", "width": 256, "height": 256})), (503, IMAGE_MISSING))
        self.assertEqual(detail(self.post("/upscale", {"input_path": png, "scale": 2, "kind": "image"})),
                         (503, UPSCALE_MISSING))
        gone = os.path.join(media, "gone.png")
        # Missing and unreadable answer alike: the server never tells whether a path exists.
        self.assertEqual(detail(self.post("/upscale", {"input_path": gone, "scale": 2, "kind": "image"})),
                         (422, "Upscale input is not a readable file: " + gone))
        self.assertEqual(detail(self.post("/upscale", {"input_path": media, "scale": 2, "kind": "image"})),
                         (422, "Upscale input is not a readable file: " + media))
        self.assertEqual(detail(self.post("/t2m", {"prompt": "p", "duration_seconds": 5})),
                         (503, "Music generation model not installed: no music engine is available on this device."))
        self.assertEqual(os.listdir(media), ["a.png"])

    def test_0_every_request_needs_the_token(self):
        media = os.path.join(self.root, "token")
        os.makedirs(media)
        png = os.path.join(media, "a.png")
        ffmpeg("-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", png)
        for token in (None, "", TOKEN[:-1], TOKEN + "0", TOKEN.upper()):
            for path, body in (("/upscale", {"input_path": png, "scale": 2, "kind": "image"}),
                               ("/canvas-animate", {"preset": "title"}), ("/t2m", {})):
                status, _, data = call(self.server.port, path, body, token=token)
                self.assertEqual((status, data), (401, b"missing or wrong server token"), (path, token))
            req = urllib.request.Request("http://127.0.0.1:%d/health" % self.server.port)
            if token is not None:
                req.add_header("Authorization", "Bearer " + token)
            with self.assertRaises(urllib.error.HTTPError) as caught:
                urllib.request.urlopen(req, timeout=10)
            self.assertEqual(caught.exception.code, 401)
        self.assertEqual(os.listdir(media), ["a.png"])

    def test_0_serves_on_the_socket_it_is_handed(self):
        held = socket.socket()
        held.bind(("127.0.0.1", 0))
        port = held.getsockname()[1]
        e = dict(os.environ, VORNELO_SERVER_TOKEN=TOKEN, VORNELO_LISTEN_FD=str(held.fileno()))
        # The --port given is not bound: the handed socket is served.
        p = subprocess.Popen([sys.executable, SERVER, "--port", "1", "--host", "127.0.0.1"], env=e,
                             pass_fds=(held.fileno(),), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        held.close()
        try:
            self.assertEqual(wait_until(lambda: call(port, "/t2m", {})[0]), 503)
        finally:
            p.terminate()
            p.wait(10)

    def test_6_connections_with_heads_that_never_end_are_closed(self):
        # More of them than the server may open files: held forever they would leave the editor's
        # own request waiting in the queue of the listening socket.
        root = os.path.join(self.root, "held")
        os.makedirs(root)
        s = Server(root, open_files=512)
        held = open_slow_heads(s.port, 600)
        try:
            self.assertEqual(call(s.port, "/t2m", {}, timeout=20)[0], 503)
            self.assertEqual(dribble_until_closed(held, 30), 0)
            self.assertEqual(call(s.port, "/t2m", {}, timeout=20)[0], 503)
        finally:
            for c in held:
                c.close()
            s.stop()

    def test_0_no_token_no_server(self):
        e = dict(os.environ)
        e.pop("VORNELO_SERVER_TOKEN", None)
        p = subprocess.run([sys.executable, SERVER, "--port", str(free_port()), "--host", "127.0.0.1"], env=e,
                           capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"refusing to serve without a token", p.stderr)

    def test_2_images_from_the_stand_in_engine(self):
        folder = engine_in(os.path.join(self.server.home, ".cache/zephrak/models/flux-klein-gguf"), "sd",
                           ("flux-2-klein-4b-Q4_0.gguf", "qwen_3_4b_Q4_0.gguf"))
        status, kind, data = self.post("/t2i", {"height": 200, "prompt": "-p x; $(rm -rf /)", "width": 300})
        self.assertEqual((status, kind), (200, "image/jpeg"), data[:300])
        self.assertEqual(data[:2], b"\xff\xd8")
        out = os.path.join(self.root, "t2i.jpg")
        with open(out, "wb") as f:
            f.write(data)
        self.assertEqual(size_of(out), [{"codec_type": "video", "width": 300, "height": 200, "nb_read_frames": "1"}])
        call_args = calls(folder)[-1]["args"]
        self.assertEqual(call_args, ["--diffusion-model", os.path.join(folder, "flux-2-klein-4b-Q4_0.gguf"),
                                     "--llm", os.path.join(folder, "qwen_3_4b_Q4_0.gguf"),
                                     "-p", "-p x; $(rm -rf /)", "-W", "300", "-H", "200", "-o", "OUT.png"])
        work = calls(folder)[-1]["cwd"]
        self.assertFalse(os.path.exists(work), "the private folder is removed")

        ffmpeg("-f", "lavfi", "-i", "color=c=green:s=64x64", "-frames:v", "1", os.path.join(self.root, "ref.png"))
        with open(os.path.join(self.root, "ref.png"), "rb") as f:
            ref = base64.b64encode(f.read()).decode()
        status, _, data = self.post("/i2i", {"denoising_strength": None, "height": 256, "image_base64": ref,
                                             "prompt": "p", "width": 256})
        self.assertEqual(status, 200, data[:300])
        self.assertEqual(calls(folder)[-1]["args"][-4:], ["-i", "IN.png", "--strength", "0.4"])
        status, _, _ = self.post("/i2i", {"denoising_strength": 0.75, "height": 256, "image_base64": ref,
                                          "prompt": "p", "width": 256})
        self.assertEqual(calls(folder)[-1]["args"][-2:], ["--strength", "0.75"])
        n = len(calls(folder))
        for bad in ("not base64!", base64.b64encode(b"plain text, no picture").decode(), ""):
            self.assertEqual(detail(self.post("/i2i", {"denoising_strength": 0.4, "height": 256, "image_base64": bad,
                                                       "prompt": "p", "width": 256})),
                             (422, "image_base64 is not a valid image"), bad)
        self.assertEqual(len(calls(folder)), n, "the engine never ran for a bad reference")
        self.assertEqual(detail(self.post("/t2i", {"height": 256, "prompt": "please fail", "width": 256})),
                         (500, "Image generation failed: ggml: out of memory"))

    def test_3_upscaling_writes_new_files_beside_the_input(self):
        folder = engine_in(os.path.join(self.server.models, "real-esrgan"), "realesrgan-ncnn-vulkan",
                           ("realesrgan-x4plus.bin", "realesrgan-x4plus.param"))
        media = os.path.join(self.root, "up")
        os.makedirs(media)
        png = os.path.join(media, "shot.png")
        ffmpeg("-f", "lavfi", "-i", "color=c=blue:s=64x48", "-frames:v", "1", png)
        with open(png, "rb") as f:
            original = f.read()

        def up(path, scale, kind):
            status, _, data = self.post("/upscale", {"input_path": path, "kind": kind, "scale": scale})
            self.assertEqual(status, 200, data)
            return json.loads(data)["output_path"]

        first = up(png, 2, "image")
        self.assertEqual(first, os.path.join(media, "shot-upscaled-2x.png"))
        self.assertEqual(size_of(first)[0]["width"], 128)
        self.assertEqual(size_of(first)[0]["height"], 96)
        self.assertEqual(up(png, 2, "image"), os.path.join(media, "shot-upscaled-2x-2.png"))
        three = up(png, 3, "image")
        self.assertEqual((size_of(three)[0]["width"], size_of(three)[0]["height"]), (192, 144))
        four = up(png, 4, "image")
        self.assertEqual((size_of(four)[0]["width"], size_of(four)[0]["height"]), (256, 192))
        self.assertEqual(calls(folder)[-1]["args"][2:], ["-o", calls(folder)[-1]["args"][3], "-s", "4", "-n",
                                                         "realesrgan-x4plus", "-m", folder])
        with open(png, "rb") as f:
            self.assertEqual(f.read(), original, "the input is untouched")
        # A private picture gives a private copy.
        secret = os.path.join(media, "secret.png")
        shutil.copy(png, secret)
        os.chmod(secret, 0o600)
        for kind_scale in (2, 4):
            private = up(secret, kind_scale, "image")
            self.assertEqual(os.stat(private).st_mode & 0o777, 0o600, kind_scale)
            os.remove(private)
        os.remove(secret)

        clip = os.path.join(media, "clip.mp4")
        ffmpeg("-f", "lavfi", "-i", "testsrc=s=32x24:r=10:d=1", "-f", "lavfi", "-i", "sine=d=1", "-c:v", "libx264",
               "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip)
        video = up(clip, 2, "video")
        self.assertEqual(video, os.path.join(media, "clip-upscaled-2x.mp4"))
        streams = size_of(video)
        self.assertIn({"codec_type": "video", "width": 64, "height": 48, "nb_read_frames": "10"}, streams)
        self.assertIn("audio", [s["codec_type"] for s in streams])

        if os.geteuid() != 0:  # root writes anywhere
            locked = os.path.join(self.root, "locked")
            os.makedirs(locked)
            shutil.copy(png, os.path.join(locked, "l.png"))
            os.chmod(locked, 0o555)
            try:
                out = up(os.path.join(locked, "l.png"), 2, "image")
                self.assertEqual(os.path.dirname(out),
                                 os.path.join(self.root, "tmp", "zephrak-agent-%d" % os.geteuid()))
                self.assertEqual(os.listdir(locked), ["l.png"])
            finally:
                os.chmod(locked, 0o755)

        open(os.path.join(folder, "fail"), "w").close()
        before = sorted(os.listdir(media))
        self.assertEqual(detail(self.post("/upscale", {"input_path": png, "kind": "image", "scale": 2})),
                         (500, "Upscaling failed: vkCreateInstance failed -9"))
        self.assertEqual(sorted(os.listdir(media)), before, "a failed run leaves no file")
        os.remove(os.path.join(folder, "fail"))

    def test_5_an_engine_dies_with_a_killed_server(self):
        folder = engine_in(os.path.join(self.root, "killed", "home", ".cache/zephrak/models/flux-klein-gguf"), "sd",
                           ("flux-2-klein-4b-Q4_0.gguf", "qwen_3_4b_Q4_0.gguf"))
        doomed = Server(os.path.join(self.root, "killed"))
        pid_file = os.path.join(folder, "hold.pid")
        try:
            def ask():
                try:
                    call(doomed.port, "/t2i", {"height": 64, "prompt": "hold", "width": 64}, 90)
                except OSError:
                    pass  # the server is killed under the request
            threading.Thread(target=ask, daemon=True).start()
            self.assertTrue(wait_until(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file) > 0))
            with open(pid_file) as f:
                engine = int(f.read())
            doomed.proc.kill()
            doomed.proc.wait()
            self.assertTrue(wait_until(lambda: process_ended(engine), 10), "the engine outlived its server")
        finally:
            doomed.stop()

    def test_4_title_card_colours_are_checked_against_ffmpeg(self):
        base = {"preset": "title", "width": 32, "height": 32, "duration_seconds": 0.2, "fps": 5, "scene_exit": "none",
                "layers": []}
        for c, want in (("navy", 200), ("AliceBlue", 200), ("#0a0", 200), ("notacolour", 422), ("#12345", 422)):
            status = self.post("/canvas-animate", dict(base, background_color=c))[0]
            self.assertEqual(status, want, c)
        self.assertEqual(detail(self.post("/canvas-animate", dict(base, layers=[{"type": "rect", "color": "blurple"}]))),
                         (422, "layers[0].color must be a colour such as #rgb, #rrggbb or a colour name"))


if __name__ == "__main__":
    unittest.main()
