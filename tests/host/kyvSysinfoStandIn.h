#pragma once

// The test program's own sysinfo(2): it comes first in the symbol lookup, so
// the library's call lands here. While failing is set it fails with ENOSYS;
// otherwise it asks the system.
namespace kyvtest
{
void setSysinfoFails(bool fails);
}
