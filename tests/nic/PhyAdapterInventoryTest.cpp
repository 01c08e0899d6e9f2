/*
 * Checks that PhyAdapterInventory is a plain value record: empty at first, with independent fields
 * and independent copies. A table of setter and getter member pointers lets the tests loop over
 * the text fields, while the numeric speed is not in the table and is checked by hand beside each
 * loop. A new text field needs a row in that table to be covered by the loops.
 */
#include "resources/nic/PhyAdapterInventory.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using Getter = std::string (PhyAdapterInventory::*)();
using Setter = void (PhyAdapterInventory::*)(std::string);

struct TextField
{
    const char* name;
    Setter set;
    Getter get;
};

// The table is built on the first call and the same object is returned afterwards, so the address
// of a row identifies its field for the whole run.
const std::vector<TextField>& textFields()
{
    // getIntfName has a const and a non-const overload, and the cast picks the one that fits
    // Getter. Without it the address would be ambiguous.
    static const std::vector<TextField> fields = {
        {"NICModel", &PhyAdapterInventory::setNICModel, &PhyAdapterInventory::getNICModel},
        {"SerialNumber", &PhyAdapterInventory::setSerialNumber, &PhyAdapterInventory::getSerialNumber},
        {"PartNumber", &PhyAdapterInventory::setPartNumber, &PhyAdapterInventory::getPartNumber},
        {"FirmVersion", &PhyAdapterInventory::setFirmVersion, &PhyAdapterInventory::getFirmVersion},
        {"DeviceName", &PhyAdapterInventory::setDeviceName, &PhyAdapterInventory::getDeviceName},
        {"MACAddress", &PhyAdapterInventory::setMACAddress, &PhyAdapterInventory::getMACAddress},
        {"PCIDescription", &PhyAdapterInventory::setPCIDescription, &PhyAdapterInventory::getPCIDescription},
        {"PhyLocation", &PhyAdapterInventory::setPhyLocation, &PhyAdapterInventory::getPhyLocation},
        {"State", &PhyAdapterInventory::setState, &PhyAdapterInventory::getState},
        {"Health", &PhyAdapterInventory::setHealth, &PhyAdapterInventory::getHealth},
        {"LinkStatus", &PhyAdapterInventory::setLinkStatus, &PhyAdapterInventory::getLinkStatus},
        {"IntfName", &PhyAdapterInventory::setIntfName, static_cast<Getter>(&PhyAdapterInventory::getIntfName)},
        {"Manufacturer", &PhyAdapterInventory::setManufacturer, &PhyAdapterInventory::getManufacturer},
    };
    return fields;
}

// The records are taken by non-const reference because Getter points to non-const members, which
// cannot be called on a const record.
void expectEqualFields(PhyAdapterInventory& left, PhyAdapterInventory& right)
{
    for (const TextField& field : textFields())
    {
        EXPECT_EQ((left.*field.get)(), (right.*field.get)()) << field.name;
    }
    EXPECT_EQ(left.getSpeed(), right.getSpeed());
}
} // namespace

TEST(PhyAdapterInventory, DefaultRecordIsEmptyAndItsCopyEqual)
{
    PhyAdapterInventory record;
    for (const TextField& field : textFields())
    {
        EXPECT_EQ((record.*field.get)(), "") << field.name;
    }
    EXPECT_EQ(record.getSpeed(), 0);
    PhyAdapterInventory copy(record);
    expectEqualFields(copy, record);
}

// Each setter reaches its own field and no other.
TEST(PhyAdapterInventory, EverySetterWritesOnlyItsField)
{
    for (const TextField& written : textFields())
    {
        // A new record for each setter, so a value left by an earlier round cannot hide a setter
        // that writes to the wrong field.
        PhyAdapterInventory record;
        (record.*written.set)(std::string("value of ") + written.name);
        for (const TextField& field : textFields())
        {
            // Compares addresses, not names: both loops walk the same static table, so the
            // addresses agree just for the field that was written. After setState, getState must
            // give "value of State" and getHealth an empty text.
            std::string expected = (&field == &written) ? std::string("value of ") + written.name : "";
            EXPECT_EQ((record.*field.get)(), expected) << written.name << " written, " << field.name << " read";
        }
        EXPECT_EQ(record.getSpeed(), 0) << written.name;
    }
    PhyAdapterInventory record;
    record.setSpeed(25000);
    EXPECT_EQ(record.getSpeed(), 25000);
    for (const TextField& field : textFields())
    {
        EXPECT_EQ((record.*field.get)(), "") << field.name;
    }
    // The record checks nothing: a negative speed is kept.
    record.setSpeed(-1);
    EXPECT_EQ(record.getSpeed(), -1);
}

TEST(PhyAdapterInventory, CopiesAreIndependent)
{
    PhyAdapterInventory record;
    for (const TextField& field : textFields())
    {
        (record.*field.set)(std::string("value of ") + field.name);
    }
    record.setSpeed(10000);

    // Three ways of copying are covered: into a vector, by assignment, and by construction from
    // the vector's element.
    std::vector<PhyAdapterInventory> previous{record};
    PhyAdapterInventory assigned;
    assigned = record;
    PhyAdapterInventory copy = previous.front();
    expectEqualFields(copy, record);
    expectEqualFields(assigned, record);

    // The changes go to two of the copies, and the checks then read the source and the vector's
    // element. Storage shared between them would show "Linkdown" or a speed of 1 there.
    copy.setState("Linkdown");
    copy.setHealth("Critical");
    assigned.setSpeed(1);
    EXPECT_EQ(record.getState(), "value of State");
    EXPECT_EQ(record.getHealth(), "value of Health");
    EXPECT_EQ(previous.front().getState(), "value of State");
    EXPECT_EQ(record.getSpeed(), 10000);
}

TEST(PhyAdapterInventory, InterfaceNameReadsTheSameOnConstantRecords)
{
    PhyAdapterInventory record;
    record.setIntfName("vmnic3");
    // Calling through a const reference selects the const overload, which the table does not
    // reach.
    const PhyAdapterInventory& constant = record;
    EXPECT_EQ(constant.getIntfName(), "vmnic3");
    EXPECT_EQ(record.getIntfName(), constant.getIntfName());
}
