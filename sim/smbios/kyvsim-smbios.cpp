// Writes a simulated SMBIOS device from a host description:
//   kyvsim-smbios DESCRIPTION.json [--damage NAME] [--out PATH]
// The image goes to $KYV_ROOT/vmfs/devices/char/mem/smbios unless --out
// names another file. --damage spoils it in one of the ways firmware or a
// short read could (--damage list prints the names).
#include "kyvsimSmbios.h"

#include <fstream>
#include <iostream>
#include <json/json.h>

namespace
{
int usage()
{
    std::cerr << "usage: kyvsim-smbios DESCRIPTION.json [--damage NAME] [--out PATH]\n";
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::string descriptionPath;
    std::string out = kyvsim::SmbiosTable::devicePath();
    kyvsim::SmbiosDamage damage = kyvsim::SmbiosDamage::None;
    for (int i = 1; i < argc; ++i)
    {
        std::string word = argv[i];
        if (word == "--damage" && i + 1 < argc)
        {
            std::string name = argv[++i];
            if (name == "list")
            {
                for (const std::string& known : kyvsim::smbiosDamageNames())
                {
                    std::cout << known << "\n";
                }
                return 0;
            }
            if (!kyvsim::smbiosDamageFromName(name, damage))
            {
                std::cerr << "kyvsim-smbios: unknown damage " << name << "\n";
                return 2;
            }
        }
        else if (word == "--out" && i + 1 < argc)
        {
            out = argv[++i];
        }
        else if (descriptionPath.empty() && word.rfind("--", 0) != 0)
        {
            descriptionPath = word;
        }
        else
        {
            return usage();
        }
    }
    if (descriptionPath.empty())
    {
        return usage();
    }

    std::ifstream file(descriptionPath);
    Json::Value description;
    Json::CharReaderBuilder reader;
    std::string error;
    if (!file.is_open() || !Json::parseFromStream(reader, file, &description, &error))
    {
        std::cerr << "kyvsim-smbios: cannot read " << descriptionPath << " " << error << "\n";
        return 1;
    }
    kyvsim::SmbiosTable table;
    if (!kyvsim::smbiosFromJson(description, table, error))
    {
        std::cerr << "kyvsim-smbios: " << descriptionPath << ": " << error << "\n";
        return 1;
    }
    if (!table.write(out, damage))
    {
        std::cerr << "kyvsim-smbios: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
