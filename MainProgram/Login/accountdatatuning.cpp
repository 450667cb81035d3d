#include "Login/accountdatatuning.h"

namespace {

// The client lives on the GUI thread; the tests set the record there too, so no lock is needed.
AccountDataTuning &tuningValue()
{
    static AccountDataTuning tuning;
    return tuning;
}

} // namespace

AccountDataTuning AccountDataTuning::current()
{
    return tuningValue();
}

void AccountDataTuning::setForTesting(const AccountDataTuning &tuning)
{
    tuningValue() = tuning;
}

void AccountDataTuning::resetForTesting()
{
    setForTesting(AccountDataTuning{});
}
