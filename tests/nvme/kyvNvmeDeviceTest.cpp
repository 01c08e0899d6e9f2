/*
 * Checks the NVMe device object and the model table that fills in its rated facts. The table tests
 * mostly go through supplemented(), which builds a device from a model number and lets the shared
 * table object add model name, part number, capacity, protocol and media type. Where a row is hit,
 * the expected name, part number and capacity are read from the shipped row itself. The part
 * number also depends on the platform family, so each table test selects a family before its first
 * lookup. Misses are seen through the log and through values that stay untouched.
 */
#include "common/kyvModelTable.h"
#include "common/kyvUtils.h"
#include "resources/nvme/NVMeDeviceV1.h"
#include "resources/nvme/kyvIOMatrixInterface.h"
#include "resources/nvme/kyvNvmeTables.h"
#include "support/kyvTestSupport.h"

#include "common/smbiosFixtures.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace
{
// These are the beginnings of the three miss messages; the tests append the model number that was
// looked up.
const char kNoCapacity[] = "Unable to fetch capacity bytes for Model : ";
const char kNoModelName[] = "Unable to fetch Model Name for Model : ";
const char kNoPartNumber[] = "Unable to fetch Part Number for Model : ";

using smbiosfixture::useFamily;

// A device with only its model number set, filled by the model table.
std::shared_ptr<INvmeDevice> supplemented(const std::string& modelNumber)
{
    std::shared_ptr<INvmeDevice> device = std::make_shared<NVMeDeviceV1>();
    // The serial number and the 5120 detected bytes act as markers: the table must leave them
    // alone, which the walk over the model numbers checks.
    device->setBasicProperties(modelNumber, "SN", "FW", "0001:3b:00.0", "Maker", 5120);
    kyvIOMatrixInterface::getInstance()->supplementAdditionalNvmeProperties(*device);
    return device;
}
} // namespace

TEST(NvmeDeviceObject, StartsDefinedAndKeepsExactlyWhatItWasGiven)
{
    NVMeDeviceV1 device;
    EXPECT_EQ(device.getCapacityBytesDetected(), 0);
    EXPECT_EQ(device.getCapacityBytes(), 0);
    // A new device has slot -1, which differs from slot 0: the end of this test sets 0 and expects
    // to read 0 back.
    EXPECT_EQ(device.getSlot(), -1);
    EXPECT_EQ(device.getModelNumber(), "");
    EXPECT_EQ(device.getPhysicalLocation(), "");
    EXPECT_EQ(device.getDeviceClass(), "");

    device.setBasicProperties("EXNV1600MU", "SN1", "1.2.0", "0001:3b:00.0", "Maker", 5120);
    device.setPCIeProperties("PCI 0001:3b:00.0 r001u06p1i01", -1, "0123456789ABCDEF");
    device.setExtendedProperties("Model", "PART-1", 1600, "NVMe", "SSD");
    device.setExtendedProperties("Second", "PART-2", 3200, "proto", "media");
    EXPECT_EQ(device.getModelNumber(), "EXNV1600MU");
    EXPECT_EQ(device.getSerialNumber(), "SN1");
    EXPECT_EQ(device.getFirmwareVersion(), "1.2.0");
    EXPECT_EQ(device.getPCIAddress(), "0001:3b:00.0");
    EXPECT_EQ(device.getManufacturer(), "Maker");
    // The detected capacity belongs to the basic group and the rated capacity to the extended
    // group. They are separate values, so 5120 stays here although the extended calls set 1600 and
    // then 3200.
    EXPECT_EQ(device.getCapacityBytesDetected(), 5120);
    EXPECT_EQ(device.getPciDescription(), "PCI 0001:3b:00.0 r001u06p1i01");
    EXPECT_EQ(device.getSlot(), -1);
    EXPECT_EQ(device.getPhysicalLocation(), "0123456789ABCDEF");
    // The second call replaces the whole group.
    EXPECT_EQ(device.getModelName(), "Second");
    EXPECT_EQ(device.getPartNumber(), "PART-2");
    EXPECT_EQ(device.getCapacityBytes(), 3200);
    EXPECT_EQ(device.getProtocolName(), "proto");
    EXPECT_EQ(device.getMediaType(), "media");

    // Empty texts and zeros are kept as given, nothing defaulted afresh.
    device.setBasicProperties("", "", "", "", "", 0);
    device.setPCIeProperties("", 0, "");
    device.setExtendedProperties("", "", 0, "", "");
    EXPECT_EQ(device.getModelNumber(), "");
    EXPECT_EQ(device.getSerialNumber(), "");
    EXPECT_EQ(device.getCapacityBytesDetected(), 0);
    EXPECT_EQ(device.getSlot(), 0);
    EXPECT_EQ(device.getPartNumber(), "");
    EXPECT_EQ(device.getCapacityBytes(), 0);
    EXPECT_EQ(device.getMediaType(), "");
}

TEST(NvmeModelTable, EveryModelNumberReachesItsRowAndEveryRowIsReached)
{
    useFamily(smbiosfixture::kQz);
    // The set collects the distinct rows that the model numbers lead to, which shows rows that no
    // model number reaches. Model numbers on rows 0, 1 and 1 give a set of two, which would fail
    // against a table of three rows.
    std::set<std::size_t> reached;
    for (const NVME_MODEL_NUMBER_ENTRY& entry : nvmeDeviceListKeys)
    {
        SCOPED_TRACE(entry.modelNumber);
        // The row is used as an array index in the next statement, so a value out of range has to
        // end the test here.
        ASSERT_LT(entry.row, NVME_DEVICE_LIST_ROWS);
        const NVME_DEV_LIST& row = nvmeDeviceList[entry.row];
        std::shared_ptr<INvmeDevice> device = supplemented(entry.modelNumber);
        EXPECT_EQ(device->getModelName(), kyvFieldText(row.modelName));
        // The family chosen at the start selects the QZ column; under another family this
        // comparison would need the other column.
        EXPECT_EQ(device->getPartNumber(), kyvFieldText(row.partNumberQZ));
        EXPECT_EQ(device->getCapacityBytes(), static_cast<long long>(row.capacityBytes));
        EXPECT_EQ(device->getProtocolName(), "NVMe");
        EXPECT_EQ(device->getMediaType(), "SSD");
        // The table fills only its own group.
        EXPECT_EQ(device->getSerialNumber(), "SN");
        EXPECT_EQ(device->getCapacityBytesDetected(), 5120);
        reached.insert(entry.row);
    }
    EXPECT_EQ(reached.size(), NVME_DEVICE_LIST_ROWS);
    EXPECT_EQ(nvmeDeviceModelMap.size(), NVME_MODEL_NUMBERS);
    // A hit logs no failure line, so the count is still zero after the whole walk.
    EXPECT_EQ(kyvtest::logCount("Unable to fetch"), 0);
}

TEST(NvmeModelTable, TwoModelNumbersOfOneRowGiveTheSameFacts)
{
    useFamily(smbiosfixture::kZelm1);
    bool sharedRow = false;
    // The nested loops visit each pair in both orders: two entries A and B on one row are compared
    // as (A, B) and as (B, A).
    for (const NVME_MODEL_NUMBER_ENTRY& first : nvmeDeviceListKeys)
    {
        for (const NVME_MODEL_NUMBER_ENTRY& second : nvmeDeviceListKeys)
        {
            // Addresses are compared, so an entry is skipped only against itself.
            if (&first == &second || first.row != second.row)
            {
                continue;
            }
            sharedRow = true;
            std::shared_ptr<INvmeDevice> a = supplemented(first.modelNumber);
            std::shared_ptr<INvmeDevice> b = supplemented(second.modelNumber);
            EXPECT_EQ(a->getModelName(), b->getModelName()) << first.modelNumber << " " << second.modelNumber;
            EXPECT_EQ(a->getPartNumber(), b->getPartNumber());
            EXPECT_EQ(a->getCapacityBytes(), b->getCapacityBytes());
        }
    }
    // Without a shared row the loops would compare nothing and the test would pass without proving
    // anything.
    EXPECT_TRUE(sharedRow) << "the shipped table has a row under two model numbers";
}

TEST(NvmeModelTable, ModelNumbersMatchOnlyAsExactText)
{
    useFamily(smbiosfixture::kQz);
    const std::string known = nvmeDeviceListKeys[0].modelNumber;
    // The near misses cover changed case, a trailing and a leading space, one character too many
    // and one too few. The lookup therefore must not trim, fold case or accept a prefix.
    const std::string cases[] = {
        "exnv1600mu", known + " ", known + "X", known.substr(0, known.size() - 1), " " + known, "", "Unknown",
    };
    for (const std::string& modelNumber : cases)
    {
        SCOPED_TRACE("\"" + modelNumber + "\"");
        // The counts of one below must come from this case alone. For the empty model number the
        // expected texts are the bare message beginnings, so lines left by earlier cases could be
        // counted as well.
        kyvtest::clearLog();
        std::shared_ptr<INvmeDevice> device = supplemented(modelNumber);
        EXPECT_EQ(device->getModelName(), "");
        EXPECT_EQ(device->getPartNumber(), "");
        EXPECT_EQ(device->getCapacityBytes(), 0);
        // Protocol and media type do not depend on a table hit: an unknown model number still gets
        // both.
        EXPECT_EQ(device->getProtocolName(), "NVMe");
        EXPECT_EQ(device->getMediaType(), "SSD");
        // Capacity, model name and part number are looked up separately, so one unknown model
        // number leaves three lines, one of each kind.
        EXPECT_EQ(kyvtest::logCount(kNoCapacity + modelNumber), 1);
        EXPECT_EQ(kyvtest::logCount(kNoModelName + modelNumber), 1);
        EXPECT_EQ(kyvtest::logCount(kNoPartNumber + modelNumber), 1);

        // A lookup that misses leaves what the caller had.
        std::string modelName = "kept";
        std::string partNumber = "kept";
        long long capacity = 42;
        kyvIOMatrixInterface* table = kyvIOMatrixInterface::getInstance();
        table->getNvmeModelName(modelNumber, modelName);
        table->getNvmePartNumber(modelNumber, partNumber);
        table->getNvmeCapacityBytes(modelNumber, capacity);
        EXPECT_EQ(modelName, "kept");
        EXPECT_EQ(partNumber, "kept");
        EXPECT_EQ(capacity, 42);
    }
}

// Pairs a platform family with the part number column it must select.
struct FamilyCase
{
    const char* name;
    const char* family;
    // 'Q' for the QZ column, 'Z' for the ZELM column, 0 for none.
    char column;
};

class NvmePartNumber : public ::testing::TestWithParam<FamilyCase>
{
};

// The shipped rows hold different texts in their two columns, so the column
// the family picks shows.
TEST_P(NvmePartNumber, ColumnFollowsThePlatformFamily)
{
    useFamily(GetParam().family);
    const NVME_DEV_LIST& row = nvmeDeviceList[nvmeDeviceListKeys[0].row];
    ASSERT_NE(kyvFieldText(row.partNumberQZ), kyvFieldText(row.partNumberZELM));
    // The marker text shows whether the lookup wrote anything: a family without a column must
    // leave it in place.
    std::string partNumber = "kept";
    kyvIOMatrixInterface::getInstance()->getNvmePartNumber(nvmeDeviceListKeys[0].modelNumber, partNumber);
    switch (GetParam().column)
    {
    case 'Q':
        EXPECT_EQ(partNumber, kyvFieldText(row.partNumberQZ));
        break;
    case 'Z':
        EXPECT_EQ(partNumber, kyvFieldText(row.partNumberZELM));
        break;
    default:
        EXPECT_EQ(partNumber, "kept");
        break;
    }
    // Model name and capacity do not depend on the family, and a family
    // without a column is no failure worth a line.
    std::shared_ptr<INvmeDevice> device = supplemented(nvmeDeviceListKeys[0].modelNumber);
    EXPECT_EQ(device->getModelName(), kyvFieldText(row.modelName));
    EXPECT_EQ(device->getCapacityBytes(), static_cast<long long>(row.capacityBytes));
    // The two ways of asking differ when there is no column. The direct lookup leaves the caller's
    // "kept", while a new device has had no part number and shows the empty text. With a column,
    // both give the same text.
    EXPECT_EQ(device->getPartNumber(), GetParam().column == 0 ? "" : partNumber);
    EXPECT_EQ(kyvtest::logCount("Unable to fetch"), 0);
}

// Two ZELM families share one column, while a different identifier, a lower-case one and an empty
// one select none.
INSTANTIATE_TEST_SUITE_P(
    Families, NvmePartNumber,
    ::testing::Values(FamilyCase{"QZ", smbiosfixture::kQz, 'Q'}, FamilyCase{"ZELM1", smbiosfixture::kZelm1, 'Z'},
                      FamilyCase{"ZELM2", smbiosfixture::kZelm2, 'Z'}, FamilyCase{"OtherFamily", "3A7EPID07070002", 0},
                      FamilyCase{"LowerCase", "3a7epid07070001", 0}, FamilyCase{"NoFamily", "", 0}),
    kyvtest::CaseName());
