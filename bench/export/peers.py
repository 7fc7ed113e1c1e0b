#!/usr/bin/env python3
"""The export and the preview road as whole processes against ffmpeg's one graph, in the same run.

Each side is pinned with taskset to the same cores and run in turns (ours, then the peer, for
every road, round after round), so that a machine others are loading weighs on both alike.
Figures per run: wall seconds, CPU seconds (user + system of the whole process tree, from the
rusage of the waited-for tree) and the peak memory of the whole process tree (the sum of the
resident sets and of the proportional sets of every process in it, sampled every 50 ms).

Roads:
- export of the composition of three 1080p clips (a blur of sigma 3 on the main one, overlays at
  0.5 and 0.4 of the size, a text; no dissolve), 10 s at 30 fps, through `vornelo-cli invoke
  --script` (export_start, export_poll), against ffmpeg's one graph with the same libx264
  arguments;
- the same for bench/export's composition (two main clips with a 1 s cross-dissolve and the
  blur, two half-size overlays, a text);
- the preview road: `render_frame`s of the first composition at 1080p through `invoke --script`
  against ffmpeg's graph making the same frames as raw RGBA.

Usage: bench/export/peers.py --cli build/apps/cli/vornelo-cli [--cores 2,4,all] [--rounds 2]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

PAGE = os.sysconf("SC_PAGE_SIZE")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def tree(root):
    kids = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            kids.setdefault(ppid, []).append(int(name))
        except (OSError, ValueError):
            pass
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def memory(pids, hwm=None):
    rss = pss = 0
    for p in pids:
        try:
            if hwm is not None:
                # Each process's own peak (VmHWM), by name: where the tree's memory goes.
                with open(f"/proc/{p}/status") as f:
                    st = dict(line.split(":", 1) for line in f if ":" in line)
                if "VmHWM" in st:  # not of a process that has ended
                    key = f"{st['Name'].strip()}:{p}"
                    hwm[key] = max(hwm.get(key, 0), int(st["VmHWM"].split()[0]) / 1024)
            with open(f"/proc/{p}/statm") as f:
                rss += int(f.read().split()[1]) * PAGE
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1]) * 1024
                        break
        except OSError:
            pass
    return rss, pss


def measure(argv, cpus, stdout=subprocess.DEVNULL):
    cmd = ["taskset", "-c", cpus] + argv if cpus else argv
    t0 = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.DEVNULL)
    peak_rss = peak_pss = 0
    hwm = {}
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        rss, pss = memory(tree(proc.pid), hwm)
        peak_rss, peak_pss = max(peak_rss, rss), max(peak_pss, pss)
        time.sleep(0.05)
    wall = time.monotonic() - t0
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{argv[0]} exited with {proc.returncode}")
    procs = {}
    for key, mb in hwm.items():
        name = key.split(":")[0]
        if name != "taskset":
            procs[name] = max(procs.get(name, 0), round(mb))
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "rss_mb": peak_rss / 2**20, "pss_mb": peak_pss / 2**20,
            "hwm_mb": procs}


def sh(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def clip(id_, media, start, dur, params="", more=""):
    p = f',"params":{{{params}}}' if params else ""
    return (f'{{"type":"video","id":"{id_}","name":"{id_}","mediaId":"{media}","startTime":{start},'
            f'"duration":{dur}{more}{p}}}')


def track(id_, kind, elements):
    return f'{{"type":"{kind}","id":"{id_}","name":"T","elements":[{",".join(elements)}]}}'


def project(main, overlay):
    return ('{"metadata":{"id":"bench","name":"B","duration":10000000},"scenes":[{"id":"s","name":"S","tracks":'
            f'{{"main":{main},"overlay":[{",".join(overlay)}]}}}}],"currentSceneId":"s","settings":{{"canvasSize":'
            '{"width":1920,"height":1080},"background":{"type":"color","color":"#000000"}}}')


BLUR = ',"effects":[{"id":"g","type":"gaussian-blur","params":{"intensity":15}}]'
TEXT = ('{"type":"text","id":"t1","name":"t","startTime":0,"duration":10000000,"params":{"content":"%s",'
        '"fontSize":8,"color":"#ffffff"}}')
ENCODER = ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-b:v", "6000000"]


def compositions(d):
    f = {k: os.path.join(d, k + ".mp4") for k in "abcxyz"}
    lavfi = ["ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i"]
    enc = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"]
    for k, src in {"a": "testsrc2", "b": "testsrc2=s=1920x1080:r=30:d=10,hue=h=120", "c": "testsrc2=s=1920x1080:r=30:d=10,negate",
                   "x": "testsrc2", "y": "smptehdbars", "z": "rgbtestsrc"}.items():
        if "=" not in src:
            src += "=s=1920x1080:r=30:d=10"
        sh(lavfi + [src] + enc + [f[k]])
    # Three clips, no dissolve: the main one blurred, overlays at 0.5 and 0.4, a text on top.
    three = project(
        track("tm", "video", [clip("ea", "a", 0, 10000000, more=BLUR)]),
        [track("tt", "text", [TEXT % "Preview"]),
         track("tc", "video", [clip("ec", "c", 0, 10000000,
                                    '"transform.scaleX":0.4,"transform.scaleY":0.4,"transform.positionX":-450,"transform.positionY":-250')]),
         track("tb", "video", [clip("eb", "b", 0, 10000000,
                                    '"transform.scaleX":0.5,"transform.scaleY":0.5,"transform.positionX":400,"transform.positionY":200')])])
    three_graph = ("[0:v]gblur=sigma=3[m];[1:v]scale=960:540[b];[2:v]scale=768:432[c];"
                   "[m][b]overlay=x=880:y=470[f1];[f1][c]overlay=x=126:y=74[f2];"
                   f"[f2]drawtext=fontfile={FONT}:text=Preview:fontsize=96:fontcolor=white:x=(w-tw)/2:y=(h-th)/2[out]")
    # bench/export's composition.
    half = '"transform.scaleX":0.5,"transform.scaleY":0.5,"transform.positionX":%d,"transform.positionY":%d'
    export = project(
        track("m", "video", [clip("v1", "x", 0, 5500000, more=BLUR),
                             clip("v2", "y", 4500000, 5500000, more=',"transitions":[{"type":"cross-dissolve","duration":1.0}]')]),
        [track("o1", "video", [clip("v3", "z", 0, 10000000, half % (-480, -270))]),
         track("o2", "video", [clip("v4", "x", 0, 10000000, half % (480, 270))]),
         track("tt", "text", [TEXT % "Vornelo export"])])
    export_graph = ("[0:v]trim=end=5.5,setpts=PTS-STARTPTS,gblur=sigma=3[m1];[1:v]trim=end=5.5,setpts=PTS-STARTPTS[m2];"
                    "[m1][m2]xfade=transition=fade:duration=1:offset=4.5[main];[2:v]scale=960:540[o1];[3:v]scale=960:540[o2];"
                    "[main][o1]overlay=x=0:y=0[f1];[f1][o2]overlay=x=960:y=540[f2];"
                    f"[f2]drawtext=fontfile={FONT}:text=Vornelo export:fontsize=96:fontcolor=white:x=(w-tw)/2:y=(h-th)/2[out]")
    return {
        "three clips": (three, {k: f[k] for k in "abc"}, [f["a"], f["b"], f["c"]], three_graph),
        "bench/export": (export, {k: f[k] for k in "xyz"}, [f["x"], f["y"], f["z"], f["x"]], export_graph),
    }


def ours_export(cli, d, doc, media, cpus):
    out = os.path.join(d, "ours.mp4")
    cfg = {"width": 1920, "height": 1080, "fps": {"numerator": 30, "denominator": 1}, "format": "mp4", "quality": "high"}
    script = [{"cmd": "export_start", "args": {"args": {"project": json.loads(doc), "config": cfg, "outputPath": out,
                                                        "mediaPaths": media}}, "as": "ex"},
              {"repeat": {"cmd": "export_poll", "args": {"jobId": "${ex.jobId}"}},
               "until": {"status": ["complete", "error", "cancelled"]}, "everyMs": 100, "timeoutMs": 600000}]
    path = os.path.join(d, "export.json")
    with open(path, "w") as f:
        json.dump(script, f)
    log = os.path.join(d, "export.out")
    with open(log, "w") as f:
        r = measure([cli, "invoke", "--script", path], cpus, stdout=f)
    text = open(log).read()
    if '"status":"complete"' not in text:
        raise RuntimeError("our export did not complete: " + text[-500:])
    return r


def peer_export(d, inputs, graph, cpus):
    argv = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
    for i in inputs:
        argv += ["-i", i]
    argv += ["-filter_complex", graph, "-map", "[out]", "-frames:v", "300"] + ENCODER + [os.path.join(d, "peer.mp4")]
    return measure(argv, cpus)


PREVIEW_FRAMES = 60


def ours_preview(cli, d, doc, media, cpus):
    p = json.loads(doc)
    script = [{"cmd": "render_init", "args": {}}]
    for i in range(PREVIEW_FRAMES):
        script.append({"cmd": "render_frame", "args": {"args": {"mediaTimeTicks": i * 33333, "project": p, "mediaPaths": media}}})
    path = os.path.join(d, "preview.json")
    with open(path, "w") as f:
        json.dump(script, f)
    log = os.path.join(d, "preview.out")
    with open(log, "w") as f:
        r = measure([cli, "invoke", "--script", path], cpus, stdout=f)
    if open(log).read().count('{"bytes":8294408}') != PREVIEW_FRAMES:
        raise RuntimeError("our preview frames did not all come")
    return r


def peer_preview(inputs, graph, cpus):
    argv = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
    for i in inputs:
        argv += ["-i", i]
    argv += ["-filter_complex", graph + ";[out]format=rgba[rgba]", "-map", "[rgba]", "-frames:v", str(PREVIEW_FRAMES),
             "-f", "rawvideo", "/dev/null"]
    return measure(argv, cpus)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--cores", default="2,4,all")
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--roads", default="three clips,bench/export,preview")
    a = ap.parse_args()
    cli = os.path.abspath(a.cli)
    d = tempfile.mkdtemp(prefix="vornelo-export-peers-")
    env_home = os.path.join(d, "home")
    os.makedirs(env_home)
    for k, v in {"HOME": env_home, "XDG_CONFIG_HOME": os.path.join(d, "config"), "XDG_DATA_HOME": os.path.join(d, "data"),
                 "XDG_CACHE_HOME": os.path.join(d, "cache"), "TMPDIR": d}.items():
        os.environ[k] = v
    roads = a.roads.split(",")
    try:
        comps = compositions(d)
        n = os.cpu_count()
        for rnd in range(a.rounds):
            for cores in a.cores.split(","):
                cpus = "" if cores == "all" else f"0-{int(cores) - 1}"
                label = f"{n} (all)" if cores == "all" else cores
                for road in roads:
                    name = "three clips" if road == "preview" else road
                    doc, media, inputs, graph = comps[name]
                    load = os.getloadavg()[0]
                    if road == "preview":
                        ours = ours_preview(cli, d, doc, media, cpus)
                        peer = peer_preview(inputs, graph, cpus)
                        for r in (ours, peer):
                            r["cpu_ms_frame"] = r["cpu"] * 1000 / PREVIEW_FRAMES
                            r["wall_ms_frame"] = r["wall"] * 1000 / PREVIEW_FRAMES
                    else:
                        ours = ours_export(cli, d, doc, media, cpus)
                        peer = peer_export(d, inputs, graph, cpus)
                    row = {"round": rnd + 1, "road": road, "cores": label, "load": round(load, 1), "ours": ours, "peer": peer,
                           "ratio": {k: round(ours[k] / peer[k], 2) for k in ("wall", "cpu", "rss_mb", "pss_mb")}}
                    print(json.dumps(row, default=lambda v: round(v, 2)), flush=True)
    finally:
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
