// How the monitor asks the back end for a frame (render_frame). The project's text is written
// again only when the project changes, not for every frame: it is sent once under a revision of
// this page's making; the back end keeps what it read under it, so later frames of the same
// project send the revision alone. Should the back end not hold it (dropped, or a new back end),
// the frame is asked for once more with the text.
import * as timelineMath from "../lib/timeline_math.js";

const UNKNOWN_REVISION = "unknown project revision";

// renderFrame(t, project, size) answers the frame's bytes; `mediaPaths()` the paths it reads.
function frameRequests(api, mediaPaths) {
  const sent = { project: null, text: "", revision: "", held: false, count: 0, page: "" };
  function projectArgs(project) {
    if (project !== sent.project) {
      if (!sent.page) sent.page = api.uuid();
      sent.project = project;
      sent.text = JSON.stringify(project);
      sent.revision = sent.page + ":" + (++sent.count);
      sent.held = false;
    }
    return { revision: sent.revision, json: ',"projectRevision":' + JSON.stringify(sent.revision) +
      (sent.held ? "" : ',"project":' + sent.text) };
  }

  async function renderFrame(t, project, size) {
    const bridge = self.__VORNELO__;
    const ask = () => {
      const p = projectArgs(project);
      // The picture the export writes for the frame under the playhead.
      const at = timelineMath.exportFrameTime(Math.round(t), api.fps());
      const body = '{"args":{"mediaTimeTicks":' + at + ',"outputSize":' + JSON.stringify(size) +
        ',"mediaPaths":' + JSON.stringify(mediaPaths()) + p.json + "}}";
      const answer = bridge && bridge.invokeRaw ? bridge.invokeRaw("render_frame", body)
        : api.invoke("render_frame", JSON.parse(body));
      return answer.then((bytes) => {
        if (sent.revision === p.revision) sent.held = true;
        return bytes;
      });
    };
    try {
      return await ask();
    } catch (e) {
      const text = String(e && e.message ? e.message : e);
      if (!text.startsWith(UNKNOWN_REVISION)) throw e;
      sent.held = false;
      return ask();
    }
  }
  return renderFrame;
}

export { frameRequests };
