// The command envelope: object and array forms, the kind table, kept payloads, batches, the
// order in which faults are reported, nesting depth, and the writer's envelope.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "editor-protocol/io.h"
#include "helpers.h"

namespace editor_protocol {
namespace {

using testing::outcome;
using testing::read_ok;

// The tail of the unknown variant message, which lists the kinds in index order counted from 0:
// addBookmark is 15 and updateProjectSettings is 37. A new kind has to be added here at its place,
// and one put in the middle also shifts the indexes written out in the tests below.
constexpr std::string_view kAllKinds =
    "one of `insertElement`, `addText`, `splitElements`, `deleteElements`, "
    "`duplicateElements`, `moveElements`, `trimElement`, `fadeElement`, `changeSpeed`, "
    "`reverseClip`, `slipClip`, `rollEdit`, `setSpeedCurve`, `updateElements`, `batch`, "
    "`addBookmark`, `removeBookmark`, `renameBookmark`, `moveBookmark`, `applyEffect`, "
    "`removeEffect`, `addKeyframe`, `removeKeyframe`, `setElementMuted`, `setElementLoop`, "
    "`freezeFrame`, `detachAudio`, `closeGap`, `soloTrack`, `lockTrack`, `groupElements`, "
    "`ungroupElements`, `alignElements`, `addScene`, `deleteScene`, `renameScene`, "
    "`setActiveScene`, `updateProjectSettings`";

// Both members are views and own nothing. Strings built inside a call to run live until that call
// returns, which is long enough; a Case stored beyond it would need text that outlives it.
struct Case {
  std::string_view in;
  std::string_view want;  // the written command, or "!" + the message
};

// Compares the outcome of each input with the wanted text. EXPECT lets the remaining cases run
// after a mismatch, and the input is printed to tell which one failed.
void run(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(outcome(c.in), c.want) << c.in;
}

// The two members may come in either order, and extra ones such as "selection" are dropped, but
// the written form has type first and payload second. With both missing, type is reported. A
// payload is required even for updateProjectSettings, whose record accepts {} but not null.
TEST(Envelope, ObjectForm) {
  run({
      {R"({"type":"addBookmark","payload":{"time":0},"selection":5})",
       R"({"type":"addBookmark","payload":{"time":0}})"},
      {R"({"payload":{"time":7},"type":"addBookmark"})",
       R"({"type":"addBookmark","payload":{"time":7}})"},
      {R"({"payload":{},"type":"closeGap"})", "!missing field `trackId`"},
      {R"({"type":"closeGap","payload":{}})", "!missing field `trackId`"},
      {R"({"payload":{"time":0}})", "!missing field `type`"},
      {R"({"type":"addBookmark"})", "!missing field `payload`"},
      {R"({})", "!missing field `type`"},
      {R"({"type":"updateProjectSettings"})", "!missing field `payload`"},
      {R"({"type":"updateProjectSettings","payload":{}})",
       R"({"type":"updateProjectSettings","payload":{}})"},
      {R"({"type":"addBookmark","payload":null})",
       "!invalid type: null, expected struct AddBookmarkParams"},
      {R"({"type":"updateProjectSettings","payload":null})",
       "!invalid type: null, expected struct UpdateProjectSettingsParams"},
      // Keys match exactly.
      {R"({"Type":"addBookmark","payload":{"time":0}})", "!missing field `type`"},
      {R"({"type":"addBookmark","Payload":{"time":0}})", "!missing field `payload`"},
      // Parsed text keeps repeats; a value holds the last one.
      {R"({"type":"closeGap","payload":{"time":1},"type":"addBookmark"})",
       R"({"type":"addBookmark","payload":{"time":1}})"},
  });
}

// A kind is a string or a map with one key whose value is null. The checks run in order: the
// number of keys, then the key's name, then its value. So {"AddText":1} reports the unknown name
// and not the 1.
TEST(Envelope, KindOfTheObjectForm) {
  // Matching is case-sensitive, so AddText is not addText. The string is a named local because
  // several rows view it.
  std::string unknown = "!unknown variant `AddText`, expected " + std::string(kAllKinds);
  run({
      {R"({"type":"AddText","payload":{}})", unknown},
      {R"({"type":{"addBookmark":null},"payload":{"time":0}})",
       R"({"type":"addBookmark","payload":{"time":0}})"},
      {R"({"type":{"addBookmark":1},"payload":{"time":0}})",
       "!invalid type: integer `1`, expected unit"},
      {R"({"type":{"addBookmark":{}},"payload":{"time":0}})",
       "!invalid type: map, expected unit"},
      {R"({"type":{},"payload":{"time":0}})",
       "!invalid value: map, expected map with a single key"},
      {R"({"type":{"addBookmark":null,"closeGap":null},"payload":{"time":0}})",
       "!invalid value: map, expected map with a single key"},
      // The key is judged before its value.
      {R"({"type":{"AddText":1},"payload":{}})", unknown},
      // A kind index is never taken in object form, kept or not.
      {R"({"type":3,"payload":{"time":0}})", "!invalid type: integer `3`, expected string or map"},
      {R"({"type":null,"payload":{"time":0}})", "!invalid type: null, expected string or map"},
      {R"({"type":["addBookmark"],"payload":{"time":0}})",
       "!invalid type: sequence, expected string or map"},
      // The kind is judged before the payload's presence and content.
      {R"({"type":"bogus"})", "!unknown variant `bogus`, expected " + std::string(kAllKinds)},
      {R"({"type":7})", "!invalid type: integer `7`, expected string or map"},
      {R"({"type":"bogus","payload":{"time":"x"}})",
       "!unknown variant `bogus`, expected " + std::string(kAllKinds)},
  });
}

// Items are judged from left to right: the kind, then the payload, then the length. That is why
// ["bogus"] reports the name though it is also too short, and a bad time is reported before the
// surplus third item. Here the kind must be a plain string; neither an index nor a map is taken.
TEST(Envelope, ArrayForm) {
  run({
      {R"(["addBookmark",{"time":0}])", R"({"type":"addBookmark","payload":{"time":0}})"},
      {R"(["addBookmark"])", "!invalid length 1, expected adjacently tagged enum EditorCommand"},
      {R"([])", "!invalid length 0, expected adjacently tagged enum EditorCommand"},
      {R"(["addBookmark",{"time":0},1])", "!invalid length 3, expected fewer elements in array"},
      {R"([15,{"time":0}])", "!invalid type: integer `15`, expected variant identifier"},
      {R"([null,{"time":0}])", "!invalid type: null, expected variant identifier"},
      {R"([{"addBookmark":null},{"time":0}])", "!invalid type: map, expected variant identifier"},
      {R"(["bogus"])", "!unknown variant `bogus`, expected " + std::string(kAllKinds)},
      // The payload is read before the length is judged.
      {R"(["addBookmark",{"time":"x"},1])", "!invalid type: string \"x\", expected i64"},
      // Read directly: a surplus payload item is "fewer elements in array".
      {R"(["addBookmark",[0,1]])", "!invalid length 2, expected fewer elements in array"},
      {R"({"type":"addBookmark","payload":[0,1]})",
       "!invalid length 2, expected 1 element in sequence"},
  });
}

// Scalars are refused with the envelope's own name in the message. A kind name on its own, such as
// "batch", does not stand for a command without payload.
TEST(Envelope, WholeCommandOfAnotherKind) {
  run({
      {"null", "!invalid type: null, expected adjacently tagged enum EditorCommand"},
      {"true", "!invalid type: boolean `true`, expected adjacently tagged enum EditorCommand"},
      {"5", "!invalid type: integer `5`, expected adjacently tagged enum EditorCommand"},
      {"1.5", "!invalid type: floating point `1.5`, expected adjacently tagged enum EditorCommand"},
      {R"("batch")", "!invalid type: string \"batch\", expected adjacently tagged enum EditorCommand"},
  });
}

// Everything inside the payload of an object-form command is kept, nested commands included.
TEST(Envelope, KeptRulesInsideAnObjectFormBatch) {
  // Puts one item into an object-form batch, so that the item is read by the rules for kept
  // payloads.
  auto batch = [](std::string_view item) {
    return R"({"type":"batch","payload":{"commands":[)" + std::string(item) + "]}}";
  };
  // The same text as batch, under its own name because here it is the expected output: the item
  // passed in must already be in the writer's form.
  auto written = [](std::string_view item) {
    return R"({"type":"batch","payload":{"commands":[)" + std::string(item) + "]}}";
  };
  // Index 15 selects addBookmark. The same array at the top level is refused, since an index is
  // taken in kept content alone. The writer puts the name back, so the index does not survive a
  // round trip.
  EXPECT_EQ(outcome(batch(R"([15,{"time":0}])")),
            written(R"({"type":"addBookmark","payload":{"time":0}})"));
  // The last valid index; together with 38 below it pins the upper bound on both sides.
  EXPECT_EQ(outcome(batch(R"([37,{}])")),
            written(R"({"type":"updateProjectSettings","payload":{}})"));
  // Index 0 is valid too: the message comes from the insertElement record, so the kind was
  // accepted and its payload read.
  EXPECT_EQ(outcome(batch(R"([0,{}])")), "!missing field `element`");
  // A whole number outside the table is reported as a bad value together with the allowed range,
  // not as an unknown variant.
  EXPECT_EQ(outcome(batch(R"([40,{}])")),
            "!invalid value: integer `40`, expected variant index 0 <= i < 38");
  EXPECT_EQ(outcome(batch(R"([38,{}])")),
            "!invalid value: integer `38`, expected variant index 0 <= i < 38");
  // A negative number fails as a wrong type, without the range in the message.
  EXPECT_EQ(outcome(batch(R"([-1,{}])")), "!invalid type: integer `-1`, expected variant identifier");
  // A floating point number is no index, even when its value is whole.
  EXPECT_EQ(outcome(batch(R"([1.0,{}])")),
            "!invalid type: floating point `1.0`, expected variant identifier");
  // The wording for surplus items is the one for kept sequences; the direct reader says "fewer
  // elements in array" for the same item.
  EXPECT_EQ(outcome(batch(R"(["addBookmark",{"time":0},1])")),
            "!invalid length 3, expected 2 elements in sequence");
  // In kept content an empty map also passes as the unit value of a kind's key. Read directly, the
  // same command fails with "invalid type: map, expected unit".
  EXPECT_EQ(outcome(batch(R"({"type":{"addBookmark":{}},"payload":{"time":0}})")),
            written(R"({"type":"addBookmark","payload":{"time":0}})"));
  // An array-form item's payload inside a kept payload is kept too.
  EXPECT_EQ(outcome(batch(R"(["addBookmark",[0,1]])")),
            "!invalid length 2, expected 1 element in sequence");
  // An object-form kind is never an index, kept or not.
  EXPECT_EQ(outcome(batch(R"({"type":15,"payload":{"time":0}})")),
            "!invalid type: integer `15`, expected string or map");
}

// A batch in array form at the top is read directly, and so are its array-form items; its
// object-form items keep their own payloads.
TEST(Envelope, DirectRulesInsideAnArrayFormBatch) {
  // These rows repeat items from the kept test above and expect other results: index 15 is
  // refused, surplus items get the array wording, and {"addBookmark":{}} is no unit. An
  // object-form item switches to kept rules for its own payload only, so a reader that forgot to
  // switch back would accept [15,[0]] after it.
  run({
      {R"(["batch",{"commands":[[15,{"time":0}]]}])",
       "!invalid type: integer `15`, expected variant identifier"},
      {R"(["batch",{"commands":[["addBookmark",{"time":0},1]]}])",
       "!invalid length 3, expected fewer elements in array"},
      {R"(["batch",{"commands":[["addBookmark",[0,1]]]}])",
       "!invalid length 2, expected fewer elements in array"},
      {R"(["batch",{"commands":[{"type":"addBookmark","payload":[0,1]}]}])",
       "!invalid length 2, expected 1 element in sequence"},
      {R"(["batch",{"commands":[{"type":{"addBookmark":{}},"payload":{"time":0}}]}])",
       "!invalid type: map, expected unit"},
      // Kept mode ends with the object-form item that started it: the next item is direct.
      {R"(["batch",{"commands":[{"type":"addBookmark","payload":{"time":0}},["addBookmark",[0,1]]]}])",
       "!invalid length 2, expected fewer elements in array"},
      {R"(["batch",{"commands":[{"type":"addBookmark","payload":{"time":0}},[15,[0]]]}])",
       "!invalid type: integer `15`, expected variant identifier"},
      {R"(["batch",[[]]])", R"({"type":"batch","payload":{"commands":[]}})"},
      {R"(["batch",[[],1]])", "!invalid length 2, expected fewer elements in array"},
  });
}

// The one member, commands, is required and must be a sequence, though it may be empty. Items are
// read in order and reading stops at the first fault: in the row with "nope", the closeGap after
// it also lacks its trackId, but that is not mentioned. The message carries no item number or
// path.
TEST(Envelope, BatchRecord) {
  run({
      {R"({"type":"batch","payload":{"commands":[]}})",
       R"({"type":"batch","payload":{"commands":[]}})"},
      {R"({"type":"batch","payload":{}})", "!missing field `commands`"},
      {R"({"type":"batch","payload":{"commands":{}}})",
       "!invalid type: map, expected a sequence"},
      {R"({"type":"batch","payload":{"commands":null}})",
       "!invalid type: null, expected a sequence"},
      {R"({"type":"batch","payload":[]})",
       "!invalid length 0, expected struct BatchParams with 1 element"},
      {R"({"type":"batch","payload":[[],1]})",
       "!invalid length 2, expected 1 element in sequence"},
      {R"({"type":"batch","payload":"x"})",
       "!invalid type: string \"x\", expected struct BatchParams"},
      // The first faulty item's message, alone and unchanged.
      {R"({"type":"batch","payload":{"commands":[{"type":"addBookmark","payload":{"time":1}},{"type":"nope","payload":{}},{"type":"closeGap","payload":{}}]}})",
       "!unknown variant `nope`, expected " + std::string(kAllKinds)},
      {R"({"type":"batch","payload":{"commands":[{"type":"closeGap","payload":{}},5]}})",
       "!missing field `trackId`"},
      // Mixed forms come back in object form, in list order.
      {R"({"type":"batch","payload":{"commands":[["closeGap",["t1"]],{"payload":{"time":3},"type":"removeBookmark"}]}})",
       R"({"type":"batch","payload":{"commands":[{"type":"closeGap","payload":{"trackId":"t1"}},{"type":"removeBookmark","payload":{"time":3}}]}})"},
  });
}

TEST(Envelope, NestedBatchesReadAndWriteBackUnchanged) {
  // The text is already in the writer's form, so it can serve as input and expected output at
  // once. The outer batch holds a middle batch and an empty one; the middle holds an inner batch
  // with one bookmark, then soloTrack.
  std::string text =
      R"({"type":"batch","payload":{"commands":[{"type":"batch","payload":{"commands":[)"
      R"({"type":"batch","payload":{"commands":[{"type":"addBookmark","payload":{"time":5}}]}},)"
      R"({"type":"soloTrack","payload":{"trackId":"a"}}]}},{"type":"batch","payload":{"commands":[]}}]}})";
  EXPECT_EQ(outcome(text), text);
  EditorCommand cmd = read_ok(text);
  // A fatal check, because std::get on the wrong alternative would throw. The size checks below
  // are fatal for a similar reason: each comes before an element is taken by index.
  ASSERT_EQ(cmd.kind, CommandKind::Batch);
  const auto& outer = std::get<BatchParams>(cmd.payload);
  ASSERT_EQ(outer.commands.size(), 2u);
  const auto& middle = std::get<BatchParams>(outer.commands[0].payload);
  ASSERT_EQ(middle.commands.size(), 2u);
  const auto& inner = std::get<BatchParams>(middle.commands[0].payload);
  ASSERT_EQ(inner.commands.size(), 1u);
  // Equality covers kind and payload, so this shows that the innermost command came through with
  // time 5.
  EXPECT_EQ(inner.commands[0], make_command(AddBookmarkParams{5}));
}

// Values built in memory have no parser to bound them: the reader's own bound turns a deep
// batch into an error instead of a stack overflow.
TEST(Envelope, DeepBatchBuiltInMemoryIsRefused) {
  // Wraps a bookmark in the given number of batches, from the inside out. The loop needs no
  // recursion, so building the value is not limited by the stack.
  auto nest = [](int levels) {
    json::Value cmd = json::Value::object();
    cmd["type"] = "addBookmark";
    cmd["payload"] = {{"time", 0}};
    for (int i = 0; i < levels; ++i) {
      json::Value outer = json::Value::object();
      outer["type"] = "batch";
      outer["payload"] = json::Value::object();
      outer["payload"]["commands"] = json::Value::array();
      // Moving hands over the whole tree built so far. A copy would walk all its levels on each
      // turn, and would recurse as deep as the nesting.
      outer["payload"]["commands"].push_back(std::move(cmd));
      // Gives cmd a new value after it was moved from, ready for the next turn.
      cmd = std::move(outer);
    }
    return cmd;
  };
  // A moderate depth has to keep working, so that the bound is not simply set too low.
  json::Value shallow = nest(100);
  auto ok = deserialize_editor_command(json::Node(shallow));
  ASSERT_TRUE(ok.ok()) << ok.error();
  // The expected text is 100 batch openings, the bookmark, and 100 closings; each "]}}" ends the
  // commands array, the payload and the command.
  std::string want;
  for (int i = 0; i < 100; ++i) want += R"({"type":"batch","payload":{"commands":[)";
  want += R"({"type":"addBookmark","payload":{"time":0}})";
  for (int i = 0; i < 100; ++i) want += "]}}";
  EXPECT_EQ(to_text(*ok), want);

  // Far beyond the bound. The refusal must come as an ordinary error with exactly this message,
  // not as a crash.
  json::Value deep = nest(100000);
  auto refused = deserialize_editor_command(json::Node(deep));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "recursion limit exceeded");
  // The list reader has its own entry point, so the same bound is checked through it as well.
  json::Value list = json::Value::array();
  list.push_back(std::move(deep));  // moved, not copied: a copy would recurse as deep
  auto from_list = deserialize_editor_command_list(json::Node(list));
  ASSERT_FALSE(from_list.ok());
  EXPECT_EQ(from_list.error(), "recursion limit exceeded");
}

// Text is bounded by the parser: a batch nested past its limit never reaches the reader.
TEST(Envelope, DeepBatchTextIsRefusedByTheParser) {
  // Builds the nested text directly. Each batch opens three JSON containers: the command, its
  // payload and the commands array.
  auto nest = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += R"({"type":"batch","payload":{"commands":[)";
    text += R"({"type":"addBookmark","payload":{"time":0}})";
    for (int i = 0; i < levels; ++i) text += "]}}";
    return text;
  };
  // At the deepest point 40 batches and the bookmark's two objects have 40 * 3 + 2 = 122
  // containers open, which the parser accepts.
  std::string ok = nest(40);
  EXPECT_EQ(outcome(ok), ok);
  // With 2000 batches the depth is 6002, and the error comes from parse itself, before any command
  // is read.
  auto doc = json::Doc::parse(nest(2000));
  ASSERT_FALSE(doc.ok());
  // Only the start of the message is compared, so whatever the parser adds after it is left open.
  EXPECT_TRUE(doc.error().starts_with("recursion limit exceeded")) << doc.error();
}

TEST(Envelope, CommandList) {
  // Returns the written commands joined without a separator, or "!" and the message. An empty list
  // therefore gives an empty string. The text must be well-formed JSON, as the parse result is
  // used directly.
  auto read = [](std::string_view text) -> std::string {
    auto doc = json::Doc::parse(text);
    auto r = deserialize_editor_command_list(doc->root());
    if (!r) return "!" + r.error();
    std::string out;
    for (const EditorCommand& c : *r) out += to_text(c);
    return out;
  };
  EXPECT_EQ(read("[]"), "");
  // Object and array items may be mixed in one list; the output keeps the list order and uses the
  // object form for both.
  EXPECT_EQ(read(R"([["closeGap",["a"]],{"type":"addBookmark","payload":{"time":1}}])"),
            R"({"type":"closeGap","payload":{"trackId":"a"}}{"type":"addBookmark","payload":{"time":1}})");
  EXPECT_EQ(read("{}"), "!invalid type: map, expected a sequence");
  EXPECT_EQ(read("null"), "!invalid type: null, expected a sequence");
  // Items of the list are read directly, as commands of a request are.
  EXPECT_EQ(read(R"([[15,{"time":0}]])"), "!invalid type: integer `15`, expected variant identifier");
  // One faulty item refuses the whole list: the result is the error alone, without the bookmark
  // that was read before it.
  EXPECT_EQ(read(R"([{"type":"addBookmark","payload":{"time":0}},{"type":"x","payload":{}}])"),
            "!unknown variant `x`, expected " + std::string(kAllKinds));
}

// Every kind reaches its own record: a null payload names the record of the kind.
TEST(Envelope, EveryKindDispatchesToItsRecord) {
  // Record names in kind order, so that entry i belongs to kCommandKindTexts[i]. Surplus names do
  // not compile; a name left out leaves an empty view at the end, which fails the comparison.
  constexpr std::string_view kRecords[kCommandKindCount] = {
      "InsertElementParams",   "AddTextParams",         "SplitElementsParams",
      "DeleteElementsParams",  "DuplicateElementsParams", "MoveElementsParams",
      "TrimElementParams",     "FadeElementParams",     "ChangeSpeedParams",
      "ReverseClipParams",     "SlipClipParams",        "RollEditParams",
      "SetSpeedCurveParams",   "UpdateElementsParams",  "BatchParams",
      "AddBookmarkParams",     "RemoveBookmarkParams",  "RenameBookmarkParams",
      "MoveBookmarkParams",    "ApplyEffectParams",     "RemoveEffectParams",
      "AddKeyframeParams",     "RemoveKeyframeParams",  "SetElementMutedParams",
      "SetElementLoopParams",  "FreezeFrameParams",     "DetachAudioParams",
      "CloseGapParams",        "SoloTrackParams",       "LockTrackParams",
      "GroupElementsParams",   "UngroupElementsParams", "AlignElementsParams",
      "AddSceneParams",        "DeleteSceneParams",     "RenameSceneParams",
      "SetActiveSceneParams",  "UpdateProjectSettingsParams"};
  for (std::size_t i = 0; i < kCommandKindCount; ++i) {
    std::string kind(kCommandKindTexts[i]);
    // Null is refused by every record before any member is looked at, so one payload serves all
    // kinds and no valid sample is needed for each.
    EXPECT_EQ(outcome(R"({"type":")" + kind + R"(","payload":null})"),
              "!invalid type: null, expected struct " + std::string(kRecords[i]))
        << kind;
    // A kept kind index selects the same record.
    EXPECT_EQ(outcome(R"({"type":"batch","payload":{"commands":[[)" + std::to_string(i) +
                      ",true]]}}"),
              "!invalid type: boolean `true`, expected struct " + std::string(kRecords[i]))
        << kind;
  }
}

// A command stores its kind beside the payload variant, and the two have to agree.
TEST(Envelope, ReadCommandsCarryTheirKind) {
  EditorCommand c = read_ok(R"({"type":"freezeFrame","payload":["t","e",1,2]})");
  EXPECT_EQ(c.kind, CommandKind::FreezeFrame);
  // The variant's alternatives must stand in the same order as CommandKind, since the enum value
  // equals the index. Reordering one without the other breaks this.
  EXPECT_EQ(c.payload.index(), static_cast<std::size_t>(CommandKind::FreezeFrame));
  // make_command gets the kind from the record's type, so equality also shows that the kind read
  // from text is the same one.
  EXPECT_EQ(c, make_command(FreezeFrameParams{"t", "e", 1.0, 2.0}));
  // Checked while compiling: the type-to-kind mapping for the last record and for batch, and a
  // kind's text.
  static_assert(kind_of<UpdateProjectSettingsParams> == CommandKind::UpdateProjectSettings);
  static_assert(kind_of<BatchParams> == CommandKind::Batch);
  static_assert(kind_text(CommandKind::DetachAudio) == "detachAudio");
}

TEST(Envelope, WriterLeadingMemberAndAppending) {
  EditorCommand cmd = make_command(AddBookmarkParams{90000});
  // Starts with text already in the buffer to show that the writer appends; the bracket stays open
  // because closing it is up to the caller.
  std::string out = "[";
  // The leading member is written ahead of type, inside the same object.
  serialize_editor_command(out, cmd, LeadingMember{"kind", "editorCommand"});
  EXPECT_EQ(out, R"([{"kind":"editorCommand","type":"addBookmark","payload":{"time":90000}})");
  // Needed before each new comparison, because serializing adds to the string and does not replace
  // it.
  out.clear();
  serialize_editor_command(out, cmd);
  EXPECT_EQ(out, R"({"type":"addBookmark","payload":{"time":90000}})");

  // A batch item is written as exactly its two members, whatever the outer lead.
  EditorCommand batch = make_command(BatchParams{{cmd}});
  out.clear();
  // The lead appears once, on the outer command. Passing it on to the items would add a "kind"
  // member to the bookmark inside.
  serialize_editor_command(out, batch, LeadingMember{"kind", "editorCommand"});
  EXPECT_EQ(out,
            R"({"kind":"editorCommand","type":"batch","payload":{"commands":[{"type":"addBookmark","payload":{"time":90000}}]}})");

  // Inside a document the caller is writing.
  out.clear();
  // The writer puts its output into out and sets the comma between array items itself, so commands
  // can be written one after another.
  json::Writer w(out);
  w.open_array();
  LeadingMember lead{"kind", "editorCommand"};
  // Here the lead is optional and passed by pointer; the next call leaves it out and gets the
  // plain two members.
  write_editor_command(w, cmd, &lead);
  write_editor_command(w, make_command(CloseGapParams{"t"}));
  w.close_array();
  EXPECT_EQ(out,
            R"([{"kind":"editorCommand","type":"addBookmark","payload":{"time":90000}},{"type":"closeGap","payload":{"trackId":"t"}}])");
}

// Reading and writing keep no state: threads that read and write at once each get their own
// answer, right or refused.
TEST(Envelope, ManyThreadsReadAndWriteAtOnce) {
  // Covers an index kind, array forms and a nested ramp with ease in one batch, so a thread goes
  // through both reading modes and several records.
  const std::string good =
      R"({"type":"batch","payload":{"commands":[[15,[1]],["changeSpeed",["t","e",2]],)"
      R"({"type":"setSpeedCurve","payload":{"trackId":"t","elementId":"e","speedRamp":[[0,1.5,[0,0,1,1]]]}}]}})";
  const std::string good_written =
      R"({"type":"batch","payload":{"commands":[{"type":"addBookmark","payload":{"time":1}},)"
      R"({"type":"changeSpeed","payload":{"trackId":"t","elementId":"e","speed":2.0}},)"
      R"({"type":"setSpeedCurve","payload":{"trackId":"t","elementId":"e","speedRamp":[{"time":0.0,"speed":1.5,"ease":[0.0,0.0,1.0,1.0]}]}}]}})";
  // Index 40 is out of range, which gives the threads a refusal to check between the good reads.
  const std::string bad = R"({"type":"batch","payload":{"commands":[[40,{}]]}})";
  // Parsed once and then shared by all threads, which read from the same two documents without a
  // lock.
  auto good_doc = json::Doc::parse(good);
  auto bad_doc = json::Doc::parse(bad);
  ASSERT_TRUE(good_doc.ok() && bad_doc.ok());
  // One counter for each thread, allocated before the threads start. No slot is touched by two
  // threads, so plain ints need no lock.
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference, which holds since the threads are joined before those locals go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        auto ok = deserialize_editor_command(good_doc->root());
        if (!ok || to_text(*ok) != good_written) ++wrong[t];
        auto refused = deserialize_editor_command(bad_doc->root());
        // Being accepted counts as wrong, and so does another message; the first test keeps
        // error() from being called on a success.
        if (refused || refused.error() != "invalid value: integer `40`, expected variant index 0 <= i < 38")
          ++wrong[t];
      }
    });
  }
  // Joining comes before the counters are read, so that the writes of the threads are complete and
  // visible here.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace editor_protocol
