// Files and clips in the texts shown are named as the person knows them, never by the
// program's own paths and ids (lib/file_names.js): the media library's names, the clips'
// labels (given by app.js, which holds the open scene), and names learnt on the way.
import * as fileNames from "../lib/file_names.js";
import * as mediaList from "../lib/media_list.js";

const names = fileNames.createNames();
let clipLabels = () => {};  // adds the open scene's clips to a Map of id -> name

function userText(e) {
  const known = names.known(mediaList.ready() ? mediaList.entries() : []);
  clipLabels(known);
  return fileNames.userText(fileNames.messageOf(e), known);
}
const learnFileName = names.learn;
function nameClipsWith(f) { clipLabels = f; }

export { userText, learnFileName, nameClipsWith };
