// SPDX-License-Identifier: MIT
#include "simbootloader.h"

// The base owns the new model; boot then binds to that same object, cast back from the base's
// SimHidModel reference.
SimBootloader::SimBootloader(const QByteArray &initialFlash)
    : SimHidDevice(std::make_unique<SimBootloaderModel>(initialFlash))
    , boot(static_cast<SimBootloaderModel &>(model()))
{
}

// Nothing owns the model here: it must outlive this.
SimBootloader::SimBootloader(SimBootloaderModel &model)
    : SimHidDevice(model)
    , boot(model)
{
}
