// The record engine on small records shaped like the ones the system reads.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "json/json.h"

namespace {

using json::Ctx;
using json::Doc;
using json::Field;
using json::Mode;
using json::Node;
using json::Presence;
using json::Profile;
using json::Record;

// The smallest record here, used both alone and nested as the "fps" of Settings.
struct Rate {
  std::uint32_t numerator = 0, denominator = 0;
};
// A row holds the key, the rule for a missing member and the function that stores the value. The
// order of the rows matters: it gives the positions in the array form and decides which missing
// member is named first.
constexpr Field<Rate> kRateFields[] = {
    {"numerator", Presence::Required, [](Rate& r, Node n, Ctx c) { r.numerator = json::read_u32(n, c); }},
    {"denominator", Presence::Required,
     [](Rate& r, Node n, Ctx c) { r.denominator = json::read_u32(n, c); }}};
// The name is what errors print: a wrong type gives "expected struct FrameRate", whatever the C++
// type is called.
constexpr Record<Rate> kRate{"FrameRate", kRateFields};
// A plain function with this signature can be passed by address to outcome() and called from the
// tables of other records.
Rate read_rate(Node n, Ctx c) { return json::read_record(n, c, kRate); }

// A defaulted member first, then required, optional, defaulted.
struct Settings {
  // Stays at 30/1 when "fps" is missing, which ObjectForm checks.
  Rate fps{30, 1};
  std::uint32_t width = 0;
  std::optional<std::string> label;
  bool flag = false;
};
// Required must be present. Defaulted may be missing but may not be null: "flag":null is an error.
// Optional may be missing or null; the null does not reach its function, since read_string would
// refuse it.
constexpr Field<Settings> kSettingsFields[] = {
    {"fps", Presence::Defaulted, [](Settings& s, Node n, Ctx c) { s.fps = read_rate(n, c); }},
    {"width", Presence::Required, [](Settings& s, Node n, Ctx c) { s.width = json::read_u32(n, c); }},
    {"label", Presence::Optional, [](Settings& s, Node n, Ctx c) { s.label = json::read_string(n, c); }},
    {"flag", Presence::Defaulted, [](Settings& s, Node n, Ctx c) { s.flag = json::read_bool(n, c); }}};
constexpr Record<Settings> kSettings{"Settings", kSettingsFields};
Settings read_settings(Node n, Ctx c) { return json::read_record(n, c, kSettings); }

struct HistoryArgs {
  std::string project_id;
};
// A single member, which brings out the singular "with 1 element" in length errors.
constexpr Field<HistoryArgs> kHistoryFields[] = {
    {"projectId", Presence::Required,
     [](HistoryArgs& a, Node n, Ctx c) { a.project_id = json::read_string(n, c); }}};
constexpr Record<HistoryArgs> kHistory{"EditorHistoryArgs", kHistoryFields};
HistoryArgs read_history(Node n, Ctx c) { return json::read_record(n, c, kHistory); }

struct Entry {
  std::string id;
  std::optional<std::string> name;
  std::optional<double> size;
};
// Nullable members may be left out of the object form, but the array form needs an item for them,
// even if it is null. That is the difference from the Optional "label" of Settings.
constexpr Field<Entry> kEntryFields[] = {
    {"id", Presence::Required, [](Entry& e, Node n, Ctx c) { e.id = json::read_string(n, c); }},
    {"name", Presence::Nullable, [](Entry& e, Node n, Ctx c) { e.name = json::read_string(n, c); }},
    {"size", Presence::Nullable, [](Entry& e, Node n, Ctx c) { e.size = json::read_f64(n, c); }}};
constexpr Record<Entry> kEntry{"Entry", kEntryFields};
Entry read_entry(Node n, Ctx c) { return json::read_record(n, c, kEntry); }

// A record that grew members after its array form was fixed: they sit between positional ones
// in the table, and the array form neither reads nor counts them.
struct Grown {
  std::string id;
  std::optional<double> gain;
  std::optional<double> size;
  std::optional<std::string> tag;
};
// The array form skips ObjectOnly rows when it counts positions: "id" is item 0 and "size" is item
// 1, although "gain" stands between them here.
constexpr Field<Grown> kGrownFields[] = {
    {"id", Presence::Required, [](Grown& g, Node n, Ctx c) { g.id = json::read_string(n, c); }},
    {"gain", Presence::ObjectOnly, [](Grown& g, Node n, Ctx c) { g.gain = json::read_f64(n, c); }},
    {"size", Presence::Nullable, [](Grown& g, Node n, Ctx c) { g.size = json::read_f64(n, c); }},
    {"tag", Presence::ObjectOnly, [](Grown& g, Node n, Ctx c) { g.tag = json::read_string(n, c); }}};
constexpr Record<Grown> kGrown{"Grown", kGrownFields};
Grown read_grown(Node n, Ctx c) { return json::read_record(n, c, kGrown); }

// A union: {"type":"color","color":…} or {"type":"blur","blurIntensity":…}.
struct Color {
  std::string color;
};
struct Blur {
  double intensity = 0;
};
using Background = std::variant<Color, Blur>;
// The position in this list is the kind that read_union_head returns, so read_background depends
// on the order: 0 is color and 1 is blur.
constexpr std::array<std::string_view, 2> kBgKinds{"color", "blur"};
constexpr Field<Color> kColorFields[] = {
    {"color", Presence::Required, [](Color& v, Node n, Ctx c) { v.color = json::read_string(n, c); }}};
// Errors put "struct" before this name, which gives "expected struct variant Background::Color".
constexpr Record<Color> kColor{"variant Background::Color", kColorFields};
constexpr Field<Blur> kBlurFields[] = {
    {"blurIntensity", Presence::Required,
     [](Blur& v, Node n, Ctx c) { v.intensity = json::read_f64(n, c); }}};
constexpr Record<Blur> kBlur{"variant Background::Blur", kBlurFields};
// Looks at the same node twice. The first pass finds the tag, the second reads the members with
// the context and first item that the head returned. The "type" key has no row in either table and
// is passed over like other unknown keys.
Background read_background(Node n, Ctx c) {
  auto head = json::read_union_head(n, c, "type", kBgKinds, "internally tagged enum Background");
  if (head.kind == 0) return json::read_record(n, head.kept, kColor, head.first_item);
  // An unknown tag is reported by read_union_head before this point, so what is left is kind 1. A
  // third name in kBgKinds would need its own branch here.
  return json::read_record(n, head.kept, kBlur, head.first_item);
}

// Puts the union inside another record, so the tests can see Direct mode outside and Kept mode
// within the union.
struct Holder {
  Background background = Color{};
  std::string name;
};
constexpr Field<Holder> kHolderFields[] = {
    {"background", Presence::Required,
     [](Holder& h, Node n, Ctx c) { h.background = read_background(n, c); }},
    {"name", Presence::Required, [](Holder& h, Node n, Ctx c) { h.name = json::read_string(n, c); }}};
constexpr Record<Holder> kHolder{"Holder", kHolderFields};
Holder read_holder(Node n, Ctx c) { return json::read_record(n, c, kHolder); }

// Taking the reader as a function pointer lets R be deduced from an argument such as
// &read_settings.
template <class R>
std::string outcome(const std::string& text, R (*reader)(Node, Ctx), Ctx c = Ctx{}) {
  auto doc = Doc::parse(text);
  // Marks syntax errors, so that a mistyped test text is not taken for a result of the record
  // engine.
  if (!doc) return "parse: " + doc.error();
  auto r = json::read(doc->root(), c, reader);
  return r ? "ok" : r.error();
}

struct Case {
  std::string text;
  std::string expected;
  // Rows that leave the mode out are read in Direct mode.
  Mode mode = Mode::Direct;
};

TEST(Record, ObjectForm) {
  // Members are visited in key order, so "flag" is read before "width". Missing members are looked
  // for after the visit, and so the nested "fps" error comes out before the absent "width" is
  // noticed. Keys are matched with their case: "Width" is an unknown key and is ignored.
  for (const Case& c : {
           Case{R"({"width":1})", "ok"},
           Case{R"({"Width":1})", "missing field `width`"},
           Case{R"({"width":1,"junk":{"deep":[1,2,{"x":"anything"}]}})", "ok"},
           // Of two bad values the lower key wins, whatever the text order.
           Case{R"({"width":"x","flag":1})", "invalid type: integer `1`, expected a boolean"},
           // A bad value beats a missing field.
           Case{R"({"flag":1})", "invalid type: integer `1`, expected a boolean"},
           Case{R"({"fps":{"numerator":1}})", "missing field `denominator`"},
           Case{R"({"label":null,"width":2})", "ok"},
           Case{R"({"flag":null,"width":2})", "invalid type: null, expected a boolean"},
           Case{R"("x")", "invalid type: string \"x\", expected struct Settings"},
       }) {
    EXPECT_EQ(outcome(c.text, &read_settings), c.expected) << c.text;
  }
  // Both members are missing, and the first row of the table is named. Key order would have picked
  // "denominator".
  EXPECT_EQ(outcome("{}", &read_rate), "missing field `numerator`");
  auto doc = Doc::parse(R"({"width":7,"label":"L"})");
  auto s = json::read(doc->root(), Ctx{}, &read_settings);
  ASSERT_TRUE(s.ok());
  // "fps" was not in the text, so the initial value of the struct survives.
  EXPECT_EQ(s->fps.numerator, 30u);
  EXPECT_EQ(s->width, 7u);
  EXPECT_EQ(*s->label, "L");
}

TEST(Record, ArrayForm) {
  // "[]" reports length 1 because "fps" at position 0 has a default and "width" at position 1 is
  // the first that cannot be missing. Trailing "label" and "flag" may be left off. For surplus
  // items the wording depends on the mode: "fewer elements in array" in Direct, and the exact
  // count "in sequence" in Kept.
  for (const Case& c : {
           // The first defaulted member may be given; the length names the missing member's
           // position, not the number of items.
           Case{"[]", "invalid length 1, expected struct Settings with 4 elements"},
           Case{"[[24,1]]", "invalid length 1, expected struct Settings with 4 elements"},
           Case{"[[24,1],5]", "ok"},
           Case{"[[24,1],5,null,true]", "ok"},
           Case{"[null,5]", "invalid type: null, expected struct FrameRate"},
           // A bad item beats the surplus.
           Case{"[[24,1],5,7,true,9]", "invalid type: integer `7`, expected a string"},
           Case{"[[24,1],5,null,true,9]", "invalid length 5, expected fewer elements in array"},
           Case{"[[24,1],5,null,true,9]", "invalid length 5, expected 4 elements in sequence",
                Mode::Kept},
       }) {
    EXPECT_EQ(outcome(c.text, &read_settings, Ctx{Profile::Value, c.mode}), c.expected) << c.text;
  }
  EXPECT_EQ(outcome("[1,2,3]", &read_rate, Ctx{Profile::Value, Mode::Kept}),
            "invalid length 3, expected 2 elements in sequence");
}

TEST(Record, ArgsProfileAndRepeats) {
  Ctx args{Profile::Args};
  // The missing member is at position 0, so the length is 0 here, unlike the 1 that Settings gives
  // for "[]".
  EXPECT_EQ(outcome("[]", &read_history, args),
            "invalid length 0, expected struct EditorHistoryArgs with 1 element");
  EXPECT_EQ(outcome(R"(["p","q"])", &read_history, args),
            "invalid length 2, expected fewer elements in array");
  EXPECT_EQ(outcome(R"(["p"])", &read_history, args), "ok");
  // Args shows the reader both occurrences, and a repeated known key is refused. The repeated "x"
  // below has no row in the table and does not matter.
  EXPECT_EQ(outcome(R"({"projectId":"a","projectId":"b"})", &read_history, args),
            "duplicate field `projectId`");
  EXPECT_EQ(outcome(R"({"projectId":"a","x":1,"x":2})", &read_history, args), "ok");
  // The first occurrence is read before the repeat is met.
  EXPECT_EQ(outcome(R"({"projectId":1,"projectId":"b"})", &read_history, args),
            "invalid type: integer `1`, expected a string");
  // The Value profile keeps only the last occurrence.
  auto doc = Doc::parse(R"({"projectId":"a","projectId":"b"})");
  auto r = json::read(doc->root(), Ctx{}, &read_history);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->project_id, "b");
  // A bad first occurrence is gone in the Value profile.
  EXPECT_EQ(outcome(R"({"projectId":1,"projectId":"b"})", &read_history), "ok");
}

TEST(Record, NullableMustBePresentInArrays) {
  Ctx args{Profile::Args};
  // "name" is given as null and "size" is missing at position 2, which is the length reported.
  EXPECT_EQ(outcome(R"(["a",null])", &read_entry, args),
            "invalid length 2, expected struct Entry with 3 elements");
  EXPECT_EQ(outcome(R"(["a",null,null])", &read_entry, args), "ok");
  // In the object form, both Nullable members may be absent.
  EXPECT_EQ(outcome(R"({"id":"a"})", &read_entry, args), "ok");
}

TEST(Record, ObjectOnlyMembersAreNoItemsOfTheArrayForm) {
  // In the object form ObjectOnly members may be missing or null, but a value of the wrong type is
  // still an error. In the array form they vanish from the count, so a third item is a surplus.
  for (const Case& c : {
           Case{R"({"id":"a","gain":0.5,"tag":"t"})", "ok"},
           Case{R"({"id":"a","gain":null,"tag":null})", "ok"},
           Case{R"({"id":"a","gain":"x"})", "invalid type: string \"x\", expected f64"},
           // Two items: the id and the size; the grown members are not counted or read.
           Case{R"(["a",null])", "ok"},
           Case{R"(["a"])", "invalid length 1, expected struct Grown with 2 elements"},
           Case{R"(["a",1,0.5])", "invalid length 3, expected fewer elements in array"},
           Case{R"(["a",1,0.5])", "invalid length 3, expected 2 elements in sequence", Mode::Kept},
       }) {
    EXPECT_EQ(outcome(c.text, &read_grown, Ctx{Profile::Value, c.mode}), c.expected) << c.text;
  }
  auto doc = Doc::parse(R"(["a",2])");
  auto g = json::read(doc->root(), Ctx{}, &read_grown);
  ASSERT_TRUE(g.ok());
  // The 2 went to "size" and not to "gain", the next row of the table.
  EXPECT_EQ(*g->size, 2.0);
  EXPECT_FALSE(g->gain);
  // Replacing the document is fine at this point: the Grown read from it holds its own string and
  // numbers.
  doc = Doc::parse(R"({"id":"a","gain":0.25})");
  g = json::read(doc->root(), Ctx{}, &read_grown);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(*g->gain, 0.25);
}

TEST(Record, UnionsReadTheirMembersKept) {
  // The tag does not count as an item: ["color"] has length 0 and ["color","#fff",1] has length 2.
  // The surplus is worded as in Kept mode although the holder is read in Direct mode, because the
  // union hands Kept on to its members.
  for (const Case& c : {
           Case{R"({"background":{"color":"#fff","type":"color"},"name":"n"})", "ok"},
           Case{R"({"background":{"type":"blur","blurIntensity":2},"name":"n"})", "ok"},
           // The tag is judged before any member, whatever the key order.
           Case{R"({"background":{"blurIntensity":"x","type":"nope"},"name":"n"})",
                "unknown variant `nope`, expected `color` or `blur`"},
           Case{R"({"background":{"color":"#fff"},"name":"n"})", "missing field `type`"},
           Case{R"({"background":["color"],"name":"n"})",
                "invalid length 0, expected struct variant Background::Color with 1 element"},
           Case{R"({"background":["color","#fff",1],"name":"n"})",
                "invalid length 2, expected 1 element in sequence"},
           // The tag follows the surrounding mode: an index only inside a kept value.
           Case{R"({"background":{"type":1,"blurIntensity":2},"name":"n"})",
                "invalid type: integer `1`, expected variant identifier"},
       }) {
    EXPECT_EQ(outcome(c.text, &read_holder), c.expected) << c.text;
  }
  // With the outer context Kept, the index 1 is accepted as the tag for blur.
  EXPECT_EQ(outcome(R"({"background":{"type":1,"blurIntensity":2},"name":"n"})", &read_holder,
                    Ctx{Profile::Value, Mode::Kept}),
            "ok");
}

// Goes through read_text, which parses and reads in one call and adds the line and column to the
// error. It takes no context; the results below show members visited in text order.
template <class R>
std::string text_outcome(const std::string& text, R (*reader)(Node, Ctx)) {
  auto r = json::read_text(text, reader);
  return r ? "ok" : r.error();
}

// "height" sorts before "width", while the test writes "width" first, so the member named in the
// error reveals the order of the visit.
struct Export {
  std::uint32_t width = 0, height = 0;
};
constexpr Field<Export> kExportFields[] = {
    {"width", Presence::Required, [](Export& e, Node n, Ctx c) { e.width = json::read_u32(n, c); }},
    {"height", Presence::Required, [](Export& e, Node n, Ctx c) { e.height = json::read_u32(n, c); }}};
constexpr Record<Export> kExport{"ExportConfig", kExportFields};
Export read_export(Node n, Ctx c) { return json::read_record(n, c, kExport); }

// Two required strings, used to place errors for missing and repeated keys.
struct Manifest {
  std::string asset_id, display_name;
};
constexpr Field<Manifest> kManifestFields[] = {
    {"assetId", Presence::Required,
     [](Manifest& m, Node n, Ctx c) { m.asset_id = json::read_string(n, c); }},
    {"displayName", Presence::Required,
     [](Manifest& m, Node n, Ctx c) { m.display_name = json::read_string(n, c); }}};
constexpr Record<Manifest> kManifest{"AssetManifest", kManifestFields};
Manifest read_manifest(Node n, Ctx c) { return json::read_record(n, c, kManifest); }

struct Stream {
  std::uint32_t width = 0, height = 0;
  std::string codec_type;
};
// "width" and "height" may be absent and then stay 0; the repeat of "width" is still refused.
constexpr Field<Stream> kStreamFields[] = {
    {"codec_type", Presence::Required,
     [](Stream& s, Node n, Ctx c) { s.codec_type = json::read_string(n, c); }},
    {"width", Presence::Defaulted, [](Stream& s, Node n, Ctx c) { s.width = json::read_u32(n, c); }},
    {"height", Presence::Defaulted, [](Stream& s, Node n, Ctx c) { s.height = json::read_u32(n, c); }}};
constexpr Record<Stream> kStream{"Stream", kStreamFields};
struct Report {
  std::vector<Stream> streams;
};
// Nests records in a list in a record, so that an error found deep inside must still carry the
// right column.
constexpr Field<Report> kReportFields[] = {
    {"streams", Presence::Defaulted, [](Report& r, Node n, Ctx c) {
       r.streams = json::read_list(n, c, [](Node i, Ctx ic) { return json::read_record(i, ic, kStream); });
     }}};
constexpr Record<Report> kReport{"Report", kReportFields};
Report read_report(Node n, Ctx c) { return json::read_record(n, c, kReport); }

struct Index {
  std::uint32_t version = 0;
  std::map<std::string, std::uint32_t> assets;
};
constexpr Field<Index> kIndexFields[] = {
    {"version", Presence::Required, [](Index& x, Node n, Ctx c) { x.version = json::read_u32(n, c); }},
    {"assets", Presence::Required, [](Index& x, Node n, Ctx c) {
       // A map has no table of known keys, so a repeated key is no error; in the Text profile both
       // values are read.
       x.assets = json::read_map(n, c, [](Node i, Ctx ic) { return json::read_u32(i, ic); });
     }}};
constexpr Record<Index> kIndex{"MediaIndex", kIndexFields};
Index read_index(Node n, Ctx c) { return json::read_record(n, c, kIndex); }

TEST(Record, TextProfileOrderAndPositions) {
  // Args visits in byte order, Text in text order.
  EXPECT_EQ(outcome(R"({"width":"x","height":"y"})", &read_export, Ctx{Profile::Args}),
            "invalid type: string \"y\", expected u32");
  // A bad scalar is placed at its last byte: the closing quote of "x" is column 12.
  EXPECT_EQ(text_outcome(R"({"width":"x","height":"y"})", &read_export),
            "invalid type: string \"x\", expected u32 at line 1 column 12");
  // A missing member is noticed at the end of the object, so the column is that of the closing
  // brace.
  EXPECT_EQ(text_outcome(R"({"assetId":"a"})", &read_manifest),
            "missing field `displayName` at line 1 column 15");
  // A list or map of the wrong type is placed before its opening bracket: the bracket is at column
  // 12 and the error says 11.
  EXPECT_EQ(text_outcome(R"({"assetId":[]})", &read_manifest),
            "invalid type: sequence, expected a string at line 1 column 11");
  // A repeated key is placed at the closing quote of its second occurrence, not at the value.
  EXPECT_EQ(text_outcome(
                R"({"streams":[{"codec_type":"video","width":640,"width":640,"height":480}]})",
                &read_report),
            "duplicate field `width` at line 1 column 53");
  EXPECT_EQ(text_outcome("{\n  \"version\": 1\n}", &read_index),
            "missing field `assets` at line 3 column 1");
  // The first "a" is fine and the second is bad. The error shows that the second is read, and not
  // taken for a repeated field.
  EXPECT_EQ(text_outcome(R"({"version":1,"assets":{"a":1,"a":"x"}})", &read_index),
            "invalid type: string \"x\", expected u32 at line 1 column 36");
  // "version" is missing too, but the syntax error is the one reported.
  EXPECT_EQ(text_outcome(R"({"ok":true} x)", &read_index), "trailing characters at line 1 column 13");
  EXPECT_EQ(text_outcome("", &read_index), "EOF while parsing a value at line 1 column 0");
  // A surplus is placed at the closing bracket, column 13, not at the extra item.
  EXPECT_EQ(text_outcome(R"([1,{"a":1},2])", &read_index),
            "invalid length 3, expected fewer elements in array at line 1 column 13");
  // Inside a kept copy every fault is placed after the union's closing bracket.
  EXPECT_EQ(text_outcome(R"({"name":"n","background":{"type":"blur","blurIntensity":"x"}})",
                         &read_holder),
            "invalid type: string \"x\", expected f64 at line 1 column 60");
}

TEST(Record, DocAndValueReadsAgree) {
  // The repeated keys are the delicate part: copy() keeps the last value, so reading the document
  // in the Value profile must pick the same one. The first three texts end in errors, and the last
  // two are read successfully.
  const char* texts[] = {
      R"({"width":1,"width":"x"})",
      R"({"width":"x","width":1,"fps":[24,1,0]})",
      R"({"fps":{"numerator":-1,"denominator":1},"width":3})",
      R"([[1,2],3,"l",false])",
      R"({"label":null,"width":4,"z":[1,2,3]})",
  };
  for (const char* t : texts) {
    auto doc = Doc::parse(t);
    ASSERT_TRUE(doc.ok());
    json::Value v = doc->root().copy();
    auto a = json::read(doc->root(), Ctx{}, &read_settings);
    // The same reader on a node over an in-memory value instead of the parsed document.
    auto b = json::read(Node(v), Ctx{}, &read_settings);
    // Stops here if the two disagree, since the branches below ask both for an error or both for a
    // value.
    ASSERT_EQ(a.ok(), b.ok()) << t;
    if (!a.ok()) {
      EXPECT_EQ(a.error(), b.error()) << t;
    } else {
      EXPECT_EQ(a->width, b->width);
      EXPECT_EQ(a->label, b->label);
    }
  }
}

}  // namespace

namespace {

TEST(Record, PositionsAfterEscapedKeysAndStrings) {
  // Faults on values and keys that held escapes are placed just after their closing quote.
  const std::string dup = R"({"assetId":"a","display\u004eame":"b","displayName":"c"})";
  EXPECT_EQ(text_outcome(dup, &read_manifest),
            "duplicate field `displayName` at line 1 column " +
                std::to_string(dup.rfind("\"displayName\"") + 13));
  const std::string dup2 = R"({"assetId":"a","displayName":"b","display\u004eame" : "c"})";
  EXPECT_EQ(text_outcome(dup2, &read_manifest),
            "duplicate field `displayName` at line 1 column " +
                std::to_string(dup2.find("\\u004eame\"") + 10));
  const std::string bad = R"({"width":"x\ty\"","height":1})";
  EXPECT_EQ(text_outcome(bad, &read_export),
            "invalid type: string \"x\\ty\\\"\", expected u32 at line 1 column " +
                std::to_string(bad.find(",\"height\"")));
  // The value starts at column 10 and has 8 bytes, so its last byte is column 17. The message
  // shows the number in its own form, but the column follows the spelling in the text.
  EXPECT_EQ(text_outcome(R"({"width":-12.5e+3,"height":1})", &read_export),
            "invalid type: floating point `-12500.0`, expected u32 at line 1 column 17");
  EXPECT_EQ(text_outcome(R"({"width":false,"height":1})", &read_export),
            "invalid type: boolean `false`, expected u32 at line 1 column 14");
}

}  // namespace
