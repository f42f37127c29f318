/*
 * PortPresence turns each listing of the system's serial ports into the changes since the last
 * one. Update returns one SlotPresence per port that came or went, with the slot equal to the port
 * name, names uppercased and changes ordered by name. With named ports, only those are watched and
 * all are told on the first Update, present or not. A predicate marks the PC's own ports, which
 * never become slots and instead leave a note each time they appear, read through TakeNotes.
 */
#include "station/PortPresence.h"

#include <gtest/gtest.h>

namespace station {
namespace {

// Renders each change as "COM3+" or "COM3-" and checks on the way that every slot is named after
// its port.
std::vector<std::string> Told(const std::vector<SlotPresence>& changes) {
    std::vector<std::string> told;
    for (const SlotPresence& change : changes) {
        EXPECT_EQ(change.slot, change.port);
        told.push_back(change.port + (change.present ? "+" : "-"));
    }
    return told;
}

// Ports as a USB adapter's driver lists them.
std::vector<ListedPort> Usb(const std::vector<std::string>& ports) {
    std::vector<ListedPort> listed;
    // Gives each port a driver name that IsOwnPortName rejects, so that every port here is a slot.
    for (const std::string& port : ports) listed.push_back({"\\Device\\Silabser" + port, port});
    return listed;
}

TEST(PortPresence, EveryPortThatComesOrGoesIsToldOnce) {
    PortPresence presence;
    const struct {
        std::vector<std::string> listed;
        std::vector<std::string> told;
    } steps[] = {
        {{"COM3", "COM1"}, {"COM1+", "COM3+"}},
        {{"COM1", "COM3"}, {}},
        {{"COM1", "com12"}, {"COM12+", "COM3-"}},
        {{}, {"COM1-", "COM12-"}},
        {{"", "COM3"}, {"COM3+"}},
    };
    // In the third step "com12" is told as COM12 and comes before COM3- because changes are sorted
    // by name; in the last step the empty name is never told.
    for (const auto& step : steps) EXPECT_EQ(Told(presence.Update(Usb(step.listed))), step.told);
}

TEST(PortPresence, NamedPortsAloneAreWatchedAndToldAtFirstEvenWhenAbsent) {
    // Named ports may be given in any case; they are told uppercased.
    PortPresence presence({"com7", "COM9", "COM1"});
    const ListedPort board{"\\Device\\Serial0", "COM1"};
    const struct {
        std::vector<ListedPort> listed;
        std::vector<std::string> told;
    } steps[] = {
        {{board, {"\\Device\\VCP0", "COM9"}}, {"COM1+", "COM7-", "COM9+"}},
        {{board, {"\\Device\\VCP1", "COM7"}, {"\\Device\\VCP0", "COM9"}, {"x", "COM2"}}, {"COM7+"}},
        {{{"\\Device\\VCP1", "COM7"}}, {"COM1-", "COM9-"}},
    };
    // The first listing tells all three named ports, COM7 as absent; COM2 is listed later but, not
    // being named, is never told.
    for (const auto& step : steps) EXPECT_EQ(Told(presence.Update(step.listed)), step.told);
    EXPECT_TRUE(presence.TakeNotes().empty()) << "a named port is no one's own port";
}

TEST(PortPresence, ThePcsOwnPortsAreNoSlotsAndAreToldOnceEachTimeTheyAppear) {
    std::vector<std::string> asked;
    // COM2 is known to be on the board although its driver names it otherwise.
    PortPresence presence({}, [&](const ListedPort& listed) {
        asked.push_back(listed.port);
        return listed.port == "COM2" || IsOwnPortName(listed.systemName);
    });
    const ListedPort board{"\\Device\\Serial0", "COM1"};
    const ListedPort card{"\\Device\\Card7", "COM2"};
    const ListedPort usb{"\\Device\\USBSER000", "COM5"};
    // COM1 is the PC's own by its device name and COM2 by the predicate, so only COM5 is a slot,
    // and each own port leaves one note.
    EXPECT_EQ(Told(presence.Update({board, card, usb})), (std::vector<std::string>{"COM5+"}));
    EXPECT_EQ(presence.TakeNotes().size(), 2u);
    EXPECT_EQ(Told(presence.Update({board, card, usb})), (std::vector<std::string>{}));
    EXPECT_TRUE(presence.TakeNotes().empty());
    // Own ports that vanish tell nothing, since they were never slots.
    EXPECT_EQ(Told(presence.Update({usb})), (std::vector<std::string>{}));
    // COM1 coming back counts as a new appearance, so it leaves a fresh note and the predicate is
    // asked about it again.
    EXPECT_EQ(Told(presence.Update({board})), (std::vector<std::string>{"COM5-"}));
    const std::vector<std::string> notes = presence.TakeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("COM1 (\\Device\\Serial0)"), std::string::npos) << notes[0];
    // The predicate is asked once when a port appears, not on every listing that still holds it.
    EXPECT_EQ(asked, (std::vector<std::string>{"COM1", "COM2", "COM5", "COM1"}));
}

TEST(PortPresence, OnlyTheSerialDriversOwnDeviceNamesAreThePcsPorts) {
    const struct {
        const char* name;
        bool own;
    } cases[] = {
        {"\\Device\\Serial0", true},    {"\\device\\serial12", true},
        {"\\Device\\Serial", false},    {"\\Device\\SerialUSB0", false},
        {"\\Device\\VCP0", false},      {"\\Device\\USBSER000", false},
        {"\\Device\\Silabser0", false}, {"", false},
    };
    // As the cases show, a name passes only with a number right after "\Device\Serial", in either
    // case; the bare name and other suffixes fail.
    for (const auto& c : cases) EXPECT_EQ(IsOwnPortName(c.name), c.own) << c.name;
}

}  // namespace
}  // namespace station
