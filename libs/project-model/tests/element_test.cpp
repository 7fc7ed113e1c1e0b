// Timeline elements: the union, the six payload records and the video/image record.
#include "cases.h"
#include "project-model/element.h"
#include "support.h"

namespace pm_test {
namespace {

using namespace project_model;

// `"type":K,"id":"e","name":"E","duration":1,"startTime":0` plus members.
std::string el(std::string_view kind, std::string_view members = {}) {
  // The members text must bring its own leading comma, since it is pasted straight after
  // startTime. For example, text with ,"effects":[] ends in "startTime":0,"effects":[]}. With no
  // members the object closes at once, which is the smallest valid input for video, image and
  // text.
  return std::string(R"({"type":")") + std::string(kind) + R"(","id":"e","name":"E","duration":1,"startTime":0)" +
         std::string(members) + "}";
}

// Each kind gets just its required members: audio adds sourceType, sticker stickerId, graphic
// definitionId, htmlcss its two contents and effect effectType. Defaulted members then appear with
// their defaults, such as "hidden":false and "params":{}, while optional ones and empty masks
// leave no key. Text and effect have no trims, so none may show up in their output.
TEST(Element, MinimalOfEveryKindWritesDefaults) {
  // The comparison is on exact text, so these rows also pin the alphabetical key order. A member
  // added to a writer changes the expected string of each kind that writes it.
  run_cases(
      {
          {el("video"),
           R"({"audioDetached":false,"duration":1,"hidden":false,"id":"e","loop":false,"muted":false,"name":"E",)"
           R"("params":{},"startTime":0,"trimEnd":0,"trimStart":0,"type":"video"})"},
          {el("image"),
           R"({"audioDetached":false,"duration":1,"hidden":false,"id":"e","loop":false,"muted":false,"name":"E",)"
           R"("params":{},"startTime":0,"trimEnd":0,"trimStart":0,"type":"image"})"},
          {el("audio", R"(,"sourceType":"upload")"),
           R"({"duration":1,"hidden":false,"id":"e","name":"E","params":{},"sourceType":"upload","startTime":0,)"
           R"("trimEnd":0,"trimStart":0,"type":"audio"})"},
          {el("text"), R"({"duration":1,"hidden":false,"id":"e","name":"E","params":{},"startTime":0,"type":"text"})"},
          {el("sticker", R"(,"stickerId":"s")"),
           R"({"duration":1,"hidden":false,"id":"e","name":"E","params":{},"startTime":0,"stickerId":"s",)"
           R"("trimEnd":0,"trimStart":0,"type":"sticker"})"},
          {el("graphic", R"(,"definitionId":"d")"),
           R"({"definitionId":"d","duration":1,"hidden":false,"id":"e","name":"E","params":{},"startTime":0,)"
           R"("trimEnd":0,"trimStart":0,"type":"graphic"})"},
          {el("htmlcss", R"(,"htmlContent":"<p>","cssContent":"p{}")"),
           R"({"cssContent":"p{}","duration":1,"hidden":false,"htmlContent":"<p>","id":"e","name":"E","params":{},)"
           R"("startTime":0,"trimEnd":0,"trimStart":0,"type":"htmlcss"})"},
          {el("effect", R"(,"effectType":"blur")"),
           R"({"duration":1,"effectType":"blur","hidden":false,"id":"e","name":"E","params":{},"startTime":0,"type":"effect"})"},
      },
      element_out);
}

// The video row sets all eighteen members of the array form at once. Audio, sticker, graphic and
// effect follow with members of their own, such as sourceUrl, intrinsicWidth and matte.
TEST(Element, EveryMemberWritesBack) {
  // The short effect leaves out enabled and params, so its expected output shows both defaults
  // filled in.
  const std::string fx = R"([{"id":"f","type":"blur"}])";
  const std::string fx_out = R"([{"enabled":true,"id":"f","params":{},"type":"blur"}])";
  // The key is given in array form: k is its id, 0 its time and 1 its value. It comes back as an
  // object with the two defaulted modes added, and the value as 1.0 because it is a floating-point
  // member.
  const std::string anim = R"({"opacity":{"keys":[["k",0,1]]}})";
  const std::string anim_out =
      R"({"opacity":{"keys":[{"id":"k","segmentToNext":"linear","tangentMode":"flat","time":0,"value":1.0}]}})";
  // Several inputs are changed to one standard form: a rate of 2 becomes 2.0, a mask pair becomes
  // an object with empty params, and {"library":{}} becomes the plain word. Values that look empty
  // must survive: freezeAtTicks 0, a false hideSource and an empty mask type. A negative trimStart
  // is kept too. In the audio row muted sits inside params, so it is free data and not a member.
  run_cases(
      {
          {el("video", R"(,"trimStart":-120000,"trimEnd":5,"hidden":true,"mediaId":"m","params":{"opacity":0.5,"x":null},)"
                       R"("effects":)" + fx + R"(,"animations":)" + anim + R"(,"muted":true,"loop":true,"freezeAtTicks":0,)"
                       R"("audioDetached":true,"retime":{"rate":2},"masks":[["m","rectangle"]],"matte":{"mode":"luma"})"),
           R"({"animations":)" + anim_out + R"(,"audioDetached":true,"duration":1,"effects":)" + fx_out +
               R"(,"freezeAtTicks":0,"hidden":true,"id":"e","loop":true,"masks":[{"id":"m","params":{},"type":"rectangle"}],)"
               R"("matte":{"mode":"luma"},"mediaId":"m","muted":true,"name":"E","params":{"opacity":0.5,"x":null},)"
               R"("retime":{"rate":2.0},"startTime":0,"trimEnd":5,"trimStart":-120000,"type":"video"})"},
          {el("audio", R"(,"sourceType":{"library":{}},"sourceDuration":9,"mediaId":"m","sourceUrl":"u",)"
                       R"("retime":{"rate":1},"animations":{},"params":{"muted":true})"),
           R"({"animations":{},"duration":1,"hidden":false,"id":"e","mediaId":"m","name":"E","params":{"muted":true},)"
           R"("retime":{"rate":1.0},"sourceDuration":9,"sourceType":"library","sourceUrl":"u","startTime":0,)"
           R"("trimEnd":0,"trimStart":0,"type":"audio"})"},
          {el("sticker", R"(,"stickerId":"s","intrinsicWidth":512,"intrinsicHeight":null,"effects":[])"),
           R"({"duration":1,"effects":[],"hidden":false,"id":"e","intrinsicWidth":512.0,"name":"E","params":{},)"
           R"("startTime":0,"stickerId":"s","trimEnd":0,"trimStart":0,"type":"sticker"})"},
          {el("graphic", R"(,"definitionId":"d","masks":[],"matte":{"mode":"alpha","hideSource":false},"effects":)" + fx),
           R"({"definitionId":"d","duration":1,"effects":)" + fx_out +
               R"(,"hidden":false,"id":"e","matte":{"hideSource":false,"mode":"alpha"},"name":"E","params":{},)"
               R"("startTime":0,"trimEnd":0,"trimStart":0,"type":"graphic"})"},
          {el("effect", R"(,"effectType":"t","masks":[{"id":"m","type":""}],"animations":{},"effects":[])"),
           R"({"animations":{},"duration":1,"effectType":"t","effects":[],"hidden":false,"id":"e",)"
           R"("masks":[{"id":"m","params":{},"type":""}],"name":"E","params":{},"startTime":0,"type":"effect"})"},
      },
      element_out);
}

// Three rules meet here. An optional member keeps an empty value apart from a missing one and
// takes null as missing. The defaulted masks list treats empty and missing alike but refuses null.
// A number such as freezeAtTicks can be 0 and still be present.
TEST(Element, AbsentAndEmptyKeptApart) {
  // If effects were stored as a plain list, the first two rows would give the same output, and a
  // written project would lose the difference between no chain and an empty one.
  run_cases(
      {
          // effects: [] is kept, null and absent are absent.
          {el("text", R"(,"effects":[])"),
           R"({"duration":1,"effects":[],"hidden":false,"id":"e","name":"E","params":{},"startTime":0,"type":"text"})"},
          {el("text", R"(,"effects":null,"animations":null)"),
           R"({"duration":1,"hidden":false,"id":"e","name":"E","params":{},"startTime":0,"type":"text"})"},
          // animations: {} is kept.
          {el("text", R"(,"animations":{})"),
           R"({"animations":{},"duration":1,"hidden":false,"id":"e","name":"E","params":{},"startTime":0,"type":"text"})"},
          // masks: [] and absent are the same; null is refused.
          {el("graphic", R"(,"definitionId":"d","masks":[])"),
           R"({"definitionId":"d","duration":1,"hidden":false,"id":"e","name":"E","params":{},"startTime":0,)"
           R"("trimEnd":0,"trimStart":0,"type":"graphic"})"},
          {el("graphic", R"(,"definitionId":"d","masks":null)"), "ERR invalid type: null, expected a sequence"},
          {el("video", R"(,"masks":null)"), "ERR invalid type: null, expected a sequence"},
          // freezeAtTicks: 0 is kept, null is absent.
          {el("video", R"(,"freezeAtTicks":null,"mediaId":null,"retime":null,"matte":null)"),
           R"({"audioDetached":false,"duration":1,"hidden":false,"id":"e","loop":false,"muted":false,"name":"E",)"
           R"("params":{},"startTime":0,"trimEnd":0,"trimStart":0,"type":"video"})"},
      },
      element_out);
}

// A key outside a kind's table is skipped without reading its value, so even a wrongly typed value
// causes no error, and the key is gone from the output. The same key can be strict elsewhere: null
// masks pass on a sticker, which has no such member, but are refused on a graphic.
TEST(Element, MembersAKindLacksAreUnknownKeys) {
  // The values are wrong on purpose. A row moved by mistake into one of these kinds' tables would
  // turn the expected output into a type error. Effect does have masks, so its row tries
  // trimStart, matte and retime instead.
  run_cases(
      {
          {el("text", R"(,"trimStart":"x","trimEnd":null,"masks":5,"matte":[],"retime":"r","mediaId":1)"),
           R"({"duration":1,"hidden":false,"id":"e","name":"E","params":{},"startTime":0,"type":"text"})"},
          {el("audio", R"(,"sourceType":"upload","effects":"junk","masks":1,"matte":2)"),
           R"({"duration":1,"hidden":false,"id":"e","name":"E","params":{},"sourceType":"upload","startTime":0,)"
           R"("trimEnd":0,"trimStart":0,"type":"audio"})"},
          {el("effect", R"(,"effectType":"t","trimStart":"x","matte":"y","retime":5)"),
           R"({"duration":1,"effectType":"t","hidden":false,"id":"e","name":"E","params":{},"startTime":0,"type":"effect"})"},
          {el("sticker", R"(,"stickerId":"s","masks":null,"matte":1)"),
           R"({"duration":1,"hidden":false,"id":"e","name":"E","params":{},"startTime":0,"stickerId":"s",)"
           R"("trimEnd":0,"trimStart":0,"type":"sticker"})"},
      },
      element_out);
}

// Being defaulted or optional only excuses absence: a value that is present must still have the
// right type. So a defaulted trimStart refuses null, and an optional freezeAtTicks refuses 1.5.
TEST(Element, MemberFaults) {
  // Numbers are not converted for integer members: 120000.0 is refused although it is whole, and
  // so is the string "10". When both contents of htmlcss are missing, htmlContent is the one
  // reported, the earlier of the two in array order. A map for sourceType may name the word, but
  // its value has to be empty, so true is refused.
  run_cases(
      {
          {el("video", R"(,"trimStart":null)"), "ERR invalid type: null, expected i64"},
          {el("video", R"(,"hidden":null)"), "ERR invalid type: null, expected a boolean"},
          {el("video", R"(,"params":null)"), "ERR invalid type: null, expected a map"},
          {el("video", R"(,"loop":0)"), "ERR invalid type: integer `0`, expected a boolean"},
          {el("video", R"(,"mediaId":7)"), "ERR invalid type: integer `7`, expected a string"},
          {el("video", R"(,"freezeAtTicks":1.5)"), "ERR invalid type: floating point `1.5`, expected i64"},
          {el("audio"), "ERR missing field `sourceType`"},
          {el("audio", R"(,"sourceType":"stream")"), "ERR unknown variant `stream`, expected `upload` or `library`"},
          {el("audio", R"(,"sourceType":{"library":true})"), "ERR invalid type: boolean `true`, expected unit"},
          {el("audio", R"(,"sourceType":1)"), "ERR invalid type: integer `1`, expected string or map"},
          {el("audio", R"(,"sourceType":"upload","sourceDuration":1.5)"),
           "ERR invalid type: floating point `1.5`, expected i64"},
          {el("sticker"), "ERR missing field `stickerId`"},
          {el("sticker", R"(,"stickerId":"s","intrinsicWidth":"w")"), "ERR invalid type: string \"w\", expected f64"},
          {el("graphic"), "ERR missing field `definitionId`"},
          {el("htmlcss", R"(,"htmlContent":"h")"), "ERR missing field `cssContent`"},
          {el("htmlcss"), "ERR missing field `htmlContent`"},
          {el("effect"), "ERR missing field `effectType`"},
          {R"({"type":"video","id":"e","name":"E","duration":120000.0,"startTime":0})",
           "ERR invalid type: floating point `120000.0`, expected i64"},
          {R"({"type":"video","id":"e","name":"E","duration":"10","startTime":0})",
           "ERR invalid type: string \"10\", expected i64"},
          {R"({"type":"video","name":"E","duration":1})", "ERR missing field `id`"},
          {R"({"type":"video","id":"e","name":"E","duration":1})", "ERR missing field `startTime`"},
          // A faulty value is reported before a missing member.
          {R"({"type":"video","id":"e","name":"E","duration":1,"hidden":null})",
           "ERR invalid type: null, expected a boolean"},
      },
      element_out);
}

// The tag is settled before the members are looked at. An object without a type reports just that,
// even when its name is the number 5, and an unknown word is reported although other required
// members are missing too.
TEST(Element, Tag) {
  // Words must match exactly, including case. An index counts from 0 in word order: 2 is audio, 3
  // is text and 7 is the last, so 8 is out of range. A negative or fractional number is a type
  // error instead of a range error. A map can't serve as a tag, and input that is neither an
  // object nor an array is refused as a whole.
  run_cases(
      {
          {R"({"id":"e","name":"E","duration":1,"startTime":0})", "ERR missing field `type`"},
          {R"({"id":"e","name":5,"duration":1,"startTime":0})", "ERR missing field `type`"},
          {R"({"type":"html-css","name":"E"})",
           "ERR unknown variant `html-css`, expected one of `video`, `image`, `audio`, `text`, `sticker`, "
           "`graphic`, `htmlcss`, `effect`"},
          {R"({"type":"Text","id":"e"})",
           "ERR unknown variant `Text`, expected one of `video`, `image`, `audio`, `text`, `sticker`, "
           "`graphic`, `htmlcss`, `effect`"},
          // The element is read kept, tag included: a kind's index reads.
          {R"({"type":2,"id":"e","name":"E","duration":1,"startTime":0,"sourceType":"upload"})",
           R"({"duration":1,"hidden":false,"id":"e","name":"E","params":{},"sourceType":"upload","startTime":0,)"
           R"("trimEnd":0,"trimStart":0,"type":"audio"})"},
          {R"([3,"e","E",1,0])",
           R"({"duration":1,"hidden":false,"id":"e","name":"E","params":{},"startTime":0,"type":"text"})"},
          {R"({"type":8,"id":"e"})", "ERR invalid value: integer `8`, expected variant index 0 <= i < 8"},
          {R"({"type":-1,"id":"e"})", "ERR invalid type: integer `-1`, expected variant identifier"},
          {R"({"type":2.5,"id":"e"})", "ERR invalid type: floating point `2.5`, expected variant identifier"},
          {R"({"type":{"text":null},"id":"e"})", "ERR invalid type: map, expected variant identifier"},
          {R"("text")", "ERR invalid type: string \"text\", expected internally tagged enum TimelineElement"},
          {R"(null)", "ERR invalid type: null, expected internally tagged enum TimelineElement"},
      },
      element_out);
}

// In array form the tag comes first and isn't counted in the lengths. The length in a too-short
// error is the position, from 0, of the first required member that wasn't reached, not the number
// of items given. For audio with four members the trims and sourceDuration at 4 to 6 may be
// missing, but sourceType at 7 may not, hence length 7.
TEST(Element, ArrayForm) {
  // Too many items give the other wording, with the number found: nine text members are reported
  // as length 9 against 8. A position can't be skipped, so null stands in for an absent optional
  // member, while null for a defaulted one such as hidden is refused. An empty array has no tag
  // and reports the missing type.
  run_cases(
      {
          {R"(["text","e","E",120000,0])",
           R"({"duration":120000,"hidden":false,"id":"e","name":"E","params":{},"startTime":0,"type":"text"})"},
          {R"(["audio","e","E",1,2])", "ERR invalid length 7, expected struct AudioElement with 14 elements"},
          {R"(["audio","e","E",1,2,0,0,null,"upload"])",
           R"({"duration":1,"hidden":false,"id":"e","name":"E","params":{},"sourceType":"upload","startTime":2,)"
           R"("trimEnd":0,"trimStart":0,"type":"audio"})"},
          {R"(["text","e","E"])", "ERR invalid length 2, expected struct TextElement with 8 elements"},
          {R"(["text","e","E",1,0,false,{},null,null,5])", "ERR invalid length 9, expected 8 elements in sequence"},
          {R"(["text","e","E",1,0,null])", "ERR invalid type: null, expected a boolean"},
          {R"(["sticker","e","E",1,0])", "ERR invalid length 6, expected struct StickerElement with 13 elements"},
          {R"(["graphic","e","E",1,0,0])", "ERR invalid length 6, expected struct GraphicElement with 13 elements"},
          {R"(["htmlcss","e","E",1,0,0,0,"h"])", "ERR invalid length 7, expected struct HtmlCssElement with 12 elements"},
          {R"(["effect","e","E",1])", "ERR invalid length 3, expected struct EffectElement with 10 elements"},
          // EffectElement's order after startTime: effectType, params, hidden, animations, effects, masks.
          {R"(["effect","e","E",1,0,"t",{"a":1},true,{},[],[["m","ellipse"]]])",
           R"({"animations":{},"duration":1,"effectType":"t","effects":[],"hidden":true,"id":"e",)"
           R"("masks":[{"id":"m","params":{},"type":"ellipse"}],"name":"E","params":{"a":1},"startTime":0,"type":"effect"})"},
          {R"(["video","e","E",120000,0])",
           R"({"audioDetached":false,"duration":120000,"hidden":false,"id":"e","loop":false,"muted":false,"name":"E",)"
           R"("params":{},"startTime":0,"trimEnd":0,"trimStart":0,"type":"video"})"},
          {R"(["video","e","E",120000])", "ERR invalid length 3, expected struct VisualElement with 18 elements"},
          // The array holds the eighteen members up to the matte; the transition list is a member
          // of the object form alone.
          {R"(["image","e","E",1,0,0,0,false,null,{},null,null,false,false,null,false,null,[],null])",
           R"({"audioDetached":false,"duration":1,"hidden":false,"id":"e","loop":false,"muted":false,"name":"E",)"
           R"("params":{},"startTime":0,"trimEnd":0,"trimStart":0,"type":"image"})"},
          {R"(["image","e","E",1,0,0,0,false,null,{},null,null,false,false,null,false,null,[],null,[{"type":"wipe-left","x":1}]])",
           "ERR invalid length 19, expected 18 elements in sequence"},
          {R"({"type":"image","id":"e","name":"E","duration":1,"startTime":0,"transitions":[{"type":"wipe-left","x":1}]})",
           R"({"audioDetached":false,"duration":1,"hidden":false,"id":"e","loop":false,"muted":false,"name":"E",)"
           R"("params":{},"startTime":0,"transitions":[{"type":"wipe-left","x":1}],"trimEnd":0,"trimStart":0,"type":"image"})"},
          {R"([])", "ERR missing field `type`"},
      },
      element_out);
}

// Checks that the common accessors reach the members of whichever kind the union holds, here an
// image read as part of a whole project.
TEST(Element, AccessorsOfTheUnion) {
  auto p = deserialize_project_from_ref(*json::parse_value(doc_with_element(
      R"({"type":"image","id":"i","name":"I","duration":5,"startTime":7,"hidden":true,"params":{"opacity":1}})")));
  // Stops the test on a failed read, since the lines below reach into the project and its first
  // element.
  ASSERT_TRUE(p.ok()) << p.error();
  // The reference points into the project held by p, so it is valid only while p lives and the
  // list keeps its elements in place.
  TimelineElement& e = p->scenes[0].tracks.main.elements()[0];
  EXPECT_EQ(e.type(), ElementKind::Image);
  EXPECT_EQ(to_word(e.type()), "image");
  EXPECT_EQ(e.id(), "i");
  EXPECT_EQ(e.startTime(), 7);
  EXPECT_EQ(e.duration(), 5);
  EXPECT_TRUE(e.hidden());
  EXPECT_EQ(e.params().size(), 1u);
  // An image has the shared visual record, so the pointer must be set before it is followed on the
  // next line.
  ASSERT_NE(e.visual(), nullptr);
  EXPECT_FALSE(e.visual()->muted);
  // The accessor returns a reference, so the assignment must change the stored image itself. The
  // next check reads it through the variant, where a returned copy would still show 7.
  e.startTime() = 9;
  EXPECT_EQ(std::get<ImageElement>(e.kind).startTime, 9);
  // Eight words match the range 0 to 7 accepted for a tag index. A new kind changes this count and
  // the range in the tag error.
  EXPECT_EQ(kElementKindWords.size(), 8u);
}

// A kind read by itself in direct mode follows other rules than the tag of an element. A one-key
// map such as {"sticker":null} is accepted here but refused as a tag, and the index 2 is refused
// here but accepted in an element's tag.
TEST(ElementKind, ReadAsAWord) {
  // Writes the word back, so each accepted form ends as the same plain string.
  auto write = [](json::Writer& w, ElementKind k) { w.str(to_word(k)); };
  EXPECT_EQ(record_outcome(R"("htmlcss")", read_element_kind, Mode::Direct, write), R"("htmlcss")");
  EXPECT_EQ(record_outcome(R"({"sticker":null})", read_element_kind, Mode::Direct, write), R"("sticker")");
  EXPECT_EQ(record_outcome("2", read_element_kind, Mode::Direct, write),
            "ERR invalid type: integer `2`, expected string or map");
  EXPECT_EQ(record_outcome(R"("html")", read_element_kind, Mode::Direct, write),
            "ERR unknown variant `html`, expected one of `video`, `image`, `audio`, `text`, `sticker`, "
            "`graphic`, `htmlcss`, `effect`");
}

}  // namespace
}  // namespace pm_test

namespace pm_test {
namespace {

using namespace project_model;

// Every member item of every kind in its array-form position, so a row out of place in a table
// shows up as a member read into the wrong key (or refused).
TEST(Element, ArrayFormPositionsOfEveryKind) {
  // The leading numbers differ so that a shifted row shows: 1 is the duration, 2 startTime, then 3
  // and 4 the trims where the kind has them. In the video row 7 must land in freezeAtTicks and [2]
  // in retime, whose first item is the rate. In the sticker row 10 is the width and 20 the height.
  // The video row also speaks for image, since both tables come from the same template.
  run_cases(
      {
          {R"(["video","e","E",1,2,3,4,true,"m",{"k":1},[],{},true,true,7,true,[2],[["m","r"]],[null,"t","alpha"]])",
           R"({"animations":{},"audioDetached":true,"duration":1,"effects":[],"freezeAtTicks":7,"hidden":true,"id":"e",)"
           R"("loop":true,"masks":[{"id":"m","params":{},"type":"r"}],"matte":{"mode":"alpha","sourceTrackId":"t"},)"
           R"("mediaId":"m","muted":true,"name":"E","params":{"k":1},"retime":{"rate":2.0},"startTime":2,"trimEnd":4,)"
           R"("trimStart":3,"type":"video"})"},
          {R"(["audio","e","E",1,2,3,4,5,"library","m","u",true,{"k":1},[2],{}])",
           R"({"animations":{},"duration":1,"hidden":true,"id":"e","mediaId":"m","name":"E","params":{"k":1},)"
           R"("retime":{"rate":2.0},"sourceDuration":5,"sourceType":"library","sourceUrl":"u","startTime":2,)"
           R"("trimEnd":4,"trimStart":3,"type":"audio"})"},
          {R"(["text","e","E",1,2,true,{"k":1},[],{}])",
           R"({"animations":{},"duration":1,"effects":[],"hidden":true,"id":"e","name":"E","params":{"k":1},)"
           R"("startTime":2,"type":"text"})"},
          {R"(["sticker","e","E",1,2,3,4,"s",10,20,true,{"k":1},[],{}])",
           R"({"animations":{},"duration":1,"effects":[],"hidden":true,"id":"e","intrinsicHeight":20.0,)"
           R"("intrinsicWidth":10.0,"name":"E","params":{"k":1},"startTime":2,"stickerId":"s","trimEnd":4,)"
           R"("trimStart":3,"type":"sticker"})"},
          {R"(["graphic","e","E",1,2,3,4,"d",true,{"k":1},[],{},[["m","r"]],[null,null,"luma",false]])",
           R"({"animations":{},"definitionId":"d","duration":1,"effects":[],"hidden":true,"id":"e",)"
           R"("masks":[{"id":"m","params":{},"type":"r"}],"matte":{"hideSource":false,"mode":"luma"},"name":"E",)"
           R"("params":{"k":1},"startTime":2,"trimEnd":4,"trimStart":3,"type":"graphic"})"},
          {R"(["htmlcss","e","E",1,2,3,4,"h","c",true,{"k":1},[],{}])",
           R"({"animations":{},"cssContent":"c","duration":1,"effects":[],"hidden":true,"htmlContent":"h","id":"e",)"
           R"("name":"E","params":{"k":1},"startTime":2,"trimEnd":4,"trimStart":3,"type":"htmlcss"})"},
          // The shortest accepted arrays end with the last required member.
          {R"(["sticker","e","E",1,0,0,0,"s"])",
           R"({"duration":1,"hidden":false,"id":"e","name":"E","params":{},"startTime":0,"stickerId":"s",)"
           R"("trimEnd":0,"trimStart":0,"type":"sticker"})"},
          {R"(["graphic","e","E",1,0,0,0,"d"])",
           R"({"definitionId":"d","duration":1,"hidden":false,"id":"e","name":"E","params":{},"startTime":0,)"
           R"("trimEnd":0,"trimStart":0,"type":"graphic"})"},
          {R"(["htmlcss","e","E",1,0,0,0,"h","c"])",
           R"({"cssContent":"c","duration":1,"hidden":false,"htmlContent":"h","id":"e","name":"E","params":{},)"
           R"("startTime":0,"trimEnd":0,"trimStart":0,"type":"htmlcss"})"},
          {R"(["effect","e","E",1,0,"t"])",
           R"({"duration":1,"effectType":"t","hidden":false,"id":"e","name":"E","params":{},"startTime":0,"type":"effect"})"},
          // A null item makes an optional member absent and is refused for a defaulted one.
          {R"(["audio","e","E",1,0,null])", "ERR invalid type: null, expected i64"},
          {R"(["audio","e","E",1,0,0,0,null,"upload",null,null,false,{},null,null])",
           R"({"duration":1,"hidden":false,"id":"e","name":"E","params":{},"sourceType":"upload","startTime":0,)"
           R"("trimEnd":0,"trimStart":0,"type":"audio"})"},
          {R"(["graphic","e","E",1,0,0,0,"d",false,{},null,null,null])", "ERR invalid type: null, expected a sequence"},
      },
      element_out);
}

// Each array is filled to its kind's full length and then given one more item, so a member added
// to the array form changes the counts here. Audio has fourteen members and fails at 15.
TEST(Element, SurplusItemsOfEveryKindNameItsMemberCount) {
  // The extra item is refused whatever it holds: the video row ends in a null, which still counts
  // as the nineteenth. In the last row the 5 sits in the place of hidden, and its type error comes
  // first because items are read in order before the length is judged.
  run_cases(
      {
          {R"(["audio","e","E",1,0,0,0,null,"upload",null,null,false,{},null,null,1])",
           "ERR invalid length 15, expected 14 elements in sequence"},
          {R"(["sticker","e","E",1,0,0,0,"s",null,null,false,{},null,null,1])",
           "ERR invalid length 14, expected 13 elements in sequence"},
          {R"(["graphic","e","E",1,0,0,0,"d",false,{},null,null,[],null,1])",
           "ERR invalid length 14, expected 13 elements in sequence"},
          {R"(["htmlcss","e","E",1,0,0,0,"h","c",false,{},null,null,1])",
           "ERR invalid length 13, expected 12 elements in sequence"},
          {R"(["effect","e","E",1,0,"t",{},false,null,null,[],1])",
           "ERR invalid length 11, expected 10 elements in sequence"},
          {R"(["video","e","E",1,0,0,0,false,null,{},null,null,false,false,null,false,null,[],null,null])",
           "ERR invalid length 19, expected 18 elements in sequence"},
          // A faulty item is reported before the surplus.
          {R"(["effect","e","E",1,0,"t",{},5,null,null,[],1])", "ERR invalid type: integer `5`, expected a boolean"},
      },
      element_out);
}

// Null means absent only for optional members. Required and defaulted members report it as a wrong
// type, with the message of the type they expect.
TEST(Element, OptionalMembersTakeNullAsAbsent) {
  // The sticker row also gives intrinsicHeight as -0, which is a real value and not an absence. It
  // is written as -0.0, so the sign must survive the change from an integer literal to a
  // floating-point number.
  run_cases(
      {
          {el("audio", R"(,"sourceType":"upload","sourceDuration":null,"mediaId":null,"sourceUrl":null,)"
                       R"("retime":null,"animations":null)"),
           R"({"duration":1,"hidden":false,"id":"e","name":"E","params":{},"sourceType":"upload","startTime":0,)"
           R"("trimEnd":0,"trimStart":0,"type":"audio"})"},
          {el("sticker", R"(,"stickerId":"s","intrinsicWidth":null,"intrinsicHeight":-0,"effects":null)"),
           R"({"duration":1,"hidden":false,"id":"e","intrinsicHeight":-0.0,"name":"E","params":{},"startTime":0,)"
           R"("stickerId":"s","trimEnd":0,"trimStart":0,"type":"sticker"})"},
          {el("graphic", R"(,"definitionId":"d","matte":null,"effects":null,"animations":null)"),
           R"({"definitionId":"d","duration":1,"hidden":false,"id":"e","name":"E","params":{},"startTime":0,)"
           R"("trimEnd":0,"trimStart":0,"type":"graphic"})"},
          // Null is refused for the required and defaulted members.
          {el("audio", R"(,"sourceType":null)"), "ERR invalid type: null, expected string or map"},
          {el("sticker", R"(,"stickerId":null)"), "ERR invalid type: null, expected a string"},
          {el("htmlcss", R"(,"htmlContent":"h","cssContent":null)"), "ERR invalid type: null, expected a string"},
          {el("effect", R"(,"effectType":"t","hidden":null)"), "ERR invalid type: null, expected a boolean"},
          {el("text", R"(,"startTime":null)"), "ERR invalid type: null, expected i64"},
      },
      element_out);
}

}  // namespace
}  // namespace pm_test
