#pragma once

// The host's memory in GiB: total and free system memory.
class kyvHostMemorySummary
{
public:
    void setTotalSystemMemGiB(double value);
    double getTotalSystemMemGiB() const;
    void setTotalFreeSystemMemGiB(double value);
    double getTotalFreeSystemMemoryGiB() const;

private:
    double totalSystemMemGiB = 0.0;
    double totalFreeSystemMemGiB = 0.0;
};
