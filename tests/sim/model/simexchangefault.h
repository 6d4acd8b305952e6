// SPDX-License-Identifier: MIT
#ifndef SIMEXCHANGEFAULT_H
#define SIMEXCHANGEFAULT_H

// A fault that strikes one feature exchange of a device, named by its
// number: counted from 1 over the device's life, as SimHidExchange::index
// and SimHidModel::nextExchange(); 0: none. Its owner guards it with its
// own lock.
class SimExchangeFault
{
public:
    void setAt(int exchange) { at = exchange; }
    bool strikes(int exchange) const { return at > 0 && exchange == at; }

private:
    int at = 0;
};

#endif // SIMEXCHANGEFAULT_H
