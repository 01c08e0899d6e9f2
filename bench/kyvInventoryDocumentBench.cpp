// Cost of building the inventory document from the managers' lists and
// writing it, against jsoncpp writing the same finished document alone.
#include "core/kyvJsonAggregator.h"
#include "core/kyvJsonText.h"
#include "tests/core/kyvScriptedManager.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>

namespace
{
// Fills scripted managers with made-up records and times three things over them: the aggregator's
// collect and write, the managers' list copies, and jsoncpp's writer. The lists are set once, in
// the constructor of a shared LargeInventory, and hold 6657 records in total. The benchmarks that
// use the aggregator call inventory() first and drop its result, because constructing the managers
// is what they need from it. Each benchmark does so before its timed loop, so making the records
// is not measured.
Json::Value record(const char* kind, int index, int members)
{
    Json::Value value(Json::objectValue);
    char text[64];
    std::snprintf(text, sizeof(text), "%s-%06d", kind, index);
    value["Name"] = text;
    value["PhysicalLocation"] = "0A1B2C3D4E5F6071";
    value["State"] = "Online";
    value["Health"] = "OK";
    value["Index"] = index;
    Json::Value details(Json::objectValue);
    for (int i = 0; i < members; ++i)
    {
        std::snprintf(text, sizeof(text), "Property%02d", i);
        // For kind Drive and i = 3 this stores "value of Property03 for Drive" under Property03.
        // The buffer can be reused on each pass because jsoncpp copies both key and text.
        details[text] = std::string("value of ") + text + " for " + kind;
    }
    value["Details"] = details;
    Json::Value ports(Json::arrayValue);
    for (int i = 0; i < 2; ++i)
    {
        Json::Value port(Json::objectValue);
        port["Id"] = i;
        port["LinkSpeedGbps"] = 25.0;
        ports.append(port);
    }
    value["Ports"] = ports;
    return value;
}

// Numbers the records from 0, so records("Drive", 4096, 30) runs from Drive-000000 to
// Drive-004095, each with 30 detail members.
std::vector<Json::Value> records(const char* kind, int count, int members)
{
    std::vector<Json::Value> list;
    for (int i = 0; i < count; ++i)
    {
        list.push_back(record(kind, i, members));
    }
    return list;
}

// A scale-up host: thousands of drives behind hundreds of controllers.
struct LargeInventory
{
    LargeInventory()
    {
        // Code -1 marks the list read through getInventoryJsonObject; codes 1 to 4 are read
        // through getInventoryJsonObject2, as the copying benchmark does.
        managers[0].setList(-1, records("FibreChannelAdapter", 128, 24));
        managers[1].setList(-1, {record("Host", 0, 40)});
        managers[2].setList(1, records("StorageController", 256, 30));
        managers[2].setList(2, records("Drive", 4096, 30));
        managers[2].setList(3, records("Volume", 1024, 20));
        managers[2].setList(4, records("StorageEnclosure", 128, 16));
        managers[3].setList(-1, records("EthernetAdapter", 512, 24));
        managers[4].setList(1, records("NVMeController", 256, 24));
        managers[4].setList(2, records("NVMeDrive", 256, 24));
    }
    kyvtest::ScriptedManagers managers;
};

LargeInventory& inventory()
{
    // Built on the first call and shared by the benchmarks, which must leave the lists unchanged
    // for their figures to compare.
    static LargeInventory large;
    return large;
}

void BM_CreateInventoryJsonString(benchmark::State& state)
{
    inventory();
    kyvJsonAggregator* aggregator = kyvJsonAggregator::getInstance();
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        // Collecting is inside the loop on purpose: the time covers gathering the lists as well as
        // writing the text.
        aggregator->collectInventory();
        std::string text = aggregator->getInventoryJsonText();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CreateInventoryJsonString)->Unit(benchmark::kMillisecond);

// The part of the build that the interface fixes: every manager hands out a
// copy of its lists, and the copies are released after the push.
void BM_ManagersCopyingTheirLists(benchmark::State& state)
{
    LargeInventory& large = inventory();
    for (auto _ : state)
    {
        std::vector<Json::Value> list;
        for (int type = 0; type < 5; ++type)
        {
            // All 25 pairs of manager and code are asked for, although only nine lists were set.
            for (int code : {-1, 1, 2, 3, 4})
            {
                // Destroys the previous copies within the timed loop, so their release counts as
                // well, while the vector keeps its capacity.
                list.clear();
                if (code == -1)
                {
                    large.managers[type].getInventoryJsonObject(list);
                }
                else
                {
                    large.managers[type].getInventoryJsonObject2(code, list);
                }
                benchmark::DoNotOptimize(list.data());
            }
        }
    }
}
BENCHMARK(BM_ManagersCopyingTheirLists)->Unit(benchmark::kMillisecond);

void BM_JsoncppWritingAlone(benchmark::State& state)
{
    inventory();
    kyvJsonAggregator* aggregator = kyvJsonAggregator::getInstance();
    aggregator->collectInventory();
    // The same document, built once and read back.
    std::string reference = aggregator->getInventoryJsonText();
    Json::Value parsed;
    Json::CharReaderBuilder reader;
    std::string errors;
    // newCharReader hands over ownership, so the reader is held in a unique_ptr.
    std::unique_ptr<Json::CharReader> parser(reader.newCharReader());
    parser->parse(reference.data(), reference.data() + reference.size(), &parsed, &errors);
    Json::StreamWriterBuilder builder;
    // An empty indentation makes jsoncpp write without line breaks or padding, so no time goes
    // into layout.
    builder["indentation"] = "";
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        std::string text = Json::writeString(builder, parsed);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_JsoncppWritingAlone)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
