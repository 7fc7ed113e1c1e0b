// The table's own shape: one row per name, aliases that lead to a tool, parameter keys and page
// words that the readers can take apart.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "agent-tools/tool_table.h"

using namespace agent_tools;

namespace {
bool is_key(std::string_view k) {
  static const std::regex key("[A-Za-z][A-Za-z0-9_]*");
  return std::regex_match(k.begin(), k.end(), key);
}
}  // namespace

TEST(ToolTable, OneRowPerNameAndAliasesLeadToATool) {
  std::set<std::string_view> names;
  for (const Tool& t : tools()) {
    EXPECT_TRUE(names.insert(t.name).second) << t.name << " has two rows";
    EXPECT_EQ(find_tool(t.name), &t) << t.name;
    if (!t.alias_of.empty()) {
      const Tool* to = find_tool(t.alias_of);
      ASSERT_NE(to, nullptr) << t.name << " -> " << t.alias_of;
      EXPECT_TRUE(to->alias_of.empty()) << t.name << " -> " << t.alias_of << " -> " << to->alias_of;
    }
    // Checked types carry no keys; the keys are checked only with Params.
    EXPECT_FALSE(t.has(Checked) && t.has(Params)) << t.name;
    if (!t.has(Params)) {
      EXPECT_TRUE(t.params.empty()) << t.name;
    }
    for (auto k : param_keys(t)) EXPECT_TRUE(is_key(k)) << t.name << ": \"" << k << "\"";
  }
  EXPECT_EQ(find_tool("Trim_clip"), nullptr);
  EXPECT_EQ(find_tool("trim_clip "), nullptr);
  const Tool* roll = find_tool("roll_edit");
  ASSERT_NE(roll, nullptr);
  EXPECT_EQ(param_keys(*roll), (std::vector<std::string_view>{"elementId1", "elementId2", "time"}));
}

TEST(ToolTable, PageWordsNameKeysInTheFormsThePageFills) {
  static const std::regex hole(R"(\{([#+=]?)([^}]*)\})");
  for (const Tool& t : tools()) {
    if (t.page.empty()) continue;
    const std::string page(t.page);
    for (auto it = std::sregex_iterator(page.begin(), page.end(), hole); it != std::sregex_iterator(); ++it)
      EXPECT_TRUE(is_key((*it)[2].str())) << t.name << ": " << it->str();
    // Every brace opens or closes a hole: no stray one reaches the panel.
    EXPECT_EQ(std::regex_replace(page, hole, "").find_first_of("{}"), std::string::npos) << t.name;
  }
}

TEST(ToolTable, ThePageGetsTheRowsWithWords) {
  const std::string json = tool_table_json();
  EXPECT_EQ(json.front(), '[');
  EXPECT_NE(json.find(R"({"name":"set_opacity","page":"Opacity {#opacity}"})"), std::string::npos) << json;
  EXPECT_EQ(json.find("trim_clip"), std::string::npos);
}

// The table's size by what its rows say: a tool added or taken away shows here, and only here.
TEST(ToolTable, HowManyRowsSayWhat) {
  std::map<std::string, std::size_t> n;
  for (const Tool& t : tools()) {
    ++n["rows"];
    for (auto [mark, name] : {std::pair{Known, "known"}, {Checked, "checked"}, {Params, "params"},
                              {NeedsClip, "needs a clip"}, {Registered, "registered"}})
      n[name] += t.has(mark);
    n["checked, not known"] += (t.has(Checked) || t.has(Params)) && !t.has(Known);
    n["aliases"] += !t.alias_of.empty();
    n["unrouted"] += t.alias_of.empty() && t.family == Family::Unrouted;
    n["effect presets"] += !t.effect.empty();
    n["transitions"] += !t.transition.empty();
    n["page words"] += !t.page.empty();
  }
  EXPECT_EQ(n, (std::map<std::string, std::size_t>{
                   {"rows", 1204}, {"known", 548}, {"checked", 33}, {"params", 42}, {"needs a clip", 26},
                   {"registered", 29}, {"checked, not known", 13}, {"aliases", 20}, {"unrouted", 8},
                   {"effect presets", 391}, {"transitions", 252}, {"page words", 22}}));
}
