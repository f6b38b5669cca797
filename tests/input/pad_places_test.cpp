#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "input/pad_places.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

// A script of plugs on the places: "start abc" (the pads attached at start-up, in the system's order),
// "+a" (plugged in), "-a" (unplugged), "swap". Pad `a` has identity "a" and a key of its own at every plug.
struct PlacesCase {
  const char* name;
  PadPlaces::Remembered remembered;
  std::vector<std::string> script;
  std::array<std::string, 2> held;  // identity in each place, "" when free
  PadPlaces::Remembered rememberedAfter;
};

void PrintTo(const PlacesCase& c, std::ostream* os) {
  *os << c.name;
}

class PlaceRules : public ::testing::TestWithParam<PlacesCase> {};

TEST_P(PlaceRules, FollowThePlugs) {
  PadPlaces places(GetParam().remembered);
  std::map<char, PadPlaces::Key> keys;
  std::map<PadPlaces::Key, char> identities;
  PadPlaces::Key next = 1;
  const auto plug = [&](char c) {
    keys[c] = next;
    identities[next] = c;
    return PadPlaces::Pad{next++, std::string(1, c)};
  };
  for (const std::string& step : GetParam().script) {
    if (step.starts_with("start ")) {
      std::vector<PadPlaces::Pad> pads;
      for (char c : step.substr(6)) pads.push_back(plug(c));
      places.Start(pads);
    } else if (step[0] == '+') {
      places.Attach(plug(step[1]));
    } else if (step[0] == '-') {
      places.Detach(keys.contains(step[1]) ? keys[step[1]] : 999);
    } else {
      ASSERT_EQ(step, "swap");
      places.Swap();
    }
  }
  for (int place = 0; place < 2; ++place) {
    const auto key = places.At(place);
    EXPECT_EQ(key ? std::string(1, identities.at(*key)) : "", GetParam().held[place])
        << "place " << place + 1;
    if (key) {
      EXPECT_EQ(places.PlaceOf(*key), place);
    }
  }
  EXPECT_EQ(places.remembered(), GetParam().rememberedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlaceRules,
    ::testing::Values(
        PlacesCase{"NothingRememberedIsTheSystemsOrder", {}, {"start ab"}, {"a", "b"}, {"a", "b"}},
        PlacesCase{"RememberedPadsTakeTheirPlacesWhateverTheOrder",
                   {"a", "b"},
                   {"start ba"},
                   {"a", "b"},
                   {"a", "b"}},
        PlacesCase{"LonePadKeepsPlaceTwo", {"a", "b"}, {"start b"}, {"", "b"}, {"a", "b"}},
        PlacesCase{"NewPadFillsTheFreePlaceAtStartUp", {"a", "b"}, {"start cb"}, {"c", "b"}, {"c", "b"}},
        PlacesCase{"SecondPlugsBackFirstAndReturnsToPlaceTwo",
                   {},
                   {"start ab", "-a", "-b", "+b"},
                   {"", "b"},
                   {"a", "b"}},
        PlacesCase{
            "BothBackInReverseOrder", {}, {"start ab", "-a", "-b", "+b", "+a"}, {"a", "b"}, {"a", "b"}},
        PlacesCase{"NewPadTakesTheLowestFreePlace", {}, {"start ab", "-a", "+c"}, {"c", "b"}, {"c", "b"}},
        PlacesCase{"ReturningPadFindsItsPlaceTakenAndTakesTheOther",
                   {},
                   {"start ab", "-a", "-b", "+c", "+a"},
                   {"c", "a"},
                   {"c", "a"}},
        PlacesCase{"ThirdPadWaits", {}, {"start abc"}, {"a", "b"}, {"a", "b"}},
        PlacesCase{
            "WaitingPadTakesTheFreedPlace", {}, {"start ab", "+c", "+d", "-b"}, {"a", "c"}, {"a", "c"}},
        PlacesCase{
            "PadGoneWhileWaitingNeverTakesAPlace", {}, {"start ab", "+c", "-c", "-a"}, {"", "b"}, {"a", "b"}},
        PlacesCase{"AttachedPadIsNeverMoved", {"a", "b"}, {"start c", "+a", "+b"}, {"c", "a"}, {"c", "a"}},
        PlacesCase{"SwapExchangesPadsAndMemory", {}, {"start ab", "swap"}, {"b", "a"}, {"b", "a"}},
        PlacesCase{"SwapMovesALonePad", {}, {"start a", "swap"}, {"", "a"}, {"", "a"}},
        PlacesCase{"SwappedPadsComeBackToTheirNewPlaces",
                   {},
                   {"start ab", "swap", "-a", "-b", "+a", "+b"},
                   {"b", "a"},
                   {"b", "a"}},
        PlacesCase{"StartForgetsWhatWasAttached", {}, {"start ab", "start b"}, {"", "b"}, {"a", "b"}},
        PlacesCase{"UnknownUnplugIsIgnored", {}, {"start a", "-z"}, {"a", ""}, {"a", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Places, APadWithNoIdentityTakesNoRememberedPlaceByIt) {
  PadPlaces places({"", "b"});
  places.Start({{1, ""}, {2, "b"}});
  EXPECT_EQ(places.At(0), 1);
  EXPECT_EQ(places.At(1), 2);
  places.Attach({1, "x"});
  EXPECT_EQ(places.At(0), 1) << "a pad already attached is not attached twice";
}

TEST(Places, PadsOfOneModelWithoutSerialShareTheirIdentityButNotTheirPlace) {
  PadPlaces places({"m", "m"});
  places.Start({{7, "m"}, {8, "m"}});
  EXPECT_EQ(places.At(0), 7);
  EXPECT_EQ(places.At(1), 8);
}

class Identity : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "dev");
    std::filesystem::create_directories(links);
    for (const char* node : {"event5", "event6", "js0"}) std::ofstream(dir.path() / "dev" / node);
    std::filesystem::create_symlink("../dev/event5", links / "pci-0000:00:14.0-usb-0:2:1.0-event-joystick");
    std::filesystem::create_symlink("../dev/js0", links / "pci-0000:00:14.0-usb-0:3:1.0-joystick");
    std::filesystem::create_symlink("../dev/event5", links / "pci-0000:00:14.0-usb-0:2:1.0-event");
    std::filesystem::create_symlink("../dev/gone", links / "pci-0000:00:14.0-usb-0:9:1.0-event");
  }
  std::string Node(const char* name) const { return (dir.path() / "dev" / name).string(); }

  testing::TempDir dir;
  std::filesystem::path links = dir.path() / "by-path";
};

TEST_F(Identity, IsThePortWhereTheSystemNamesOneElseModelAndSerial) {
  EXPECT_EQ(PadIdentity(Node("event5"), "03000000", "S1", links), "port:pci-0000:00:14.0-usb-0:2:1.0-event")
      << "of two links the same one every time";
  EXPECT_EQ(PadIdentity(Node("js0"), "03000000", "", links), "port:pci-0000:00:14.0-usb-0:3:1.0-joystick");
  EXPECT_EQ(PadIdentity(Node("event6"), "03000000", "S1", links), "model:03000000/serial:S1")
      << "a node number without a port link names nothing that stays";
  EXPECT_EQ(PadIdentity(Node("event5"), "03000000", "S1", dir.path() / "none"), "model:03000000/serial:S1");
  EXPECT_EQ(PadIdentity("", "03000000", "", links), "model:03000000/serial:");
  EXPECT_EQ(PadIdentity("/dev/input/event99-not-here", "g", "s", links), "model:g/serial:s");
  EXPECT_EQ(PadIdentity("\\\\?\\HID#VID_046D&PID_C216#7&1a2b", "g", "s", links),
            "path:\\\\?\\HID#VID_046D&PID_C216#7&1a2b");
}

}  // namespace
}  // namespace vellacorde
