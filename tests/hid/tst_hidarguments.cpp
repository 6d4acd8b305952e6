// SPDX-License-Identifier: MIT
// What the HID layer's own operations do with arguments they cannot use,
// before any device is touched: 0, and the caller's buffer and count left
// as they were. Needs no device, so it runs on every platform.

#include "hidlayer.h"

#include <QtTest>

#include <array>

namespace {

enum class Operation { WriteFeature, ReadFeature, ReadFile, WriteFile };

// The one handle the layer can know to be no device without asking hidapi.
hid_device *const NoDevice = nullptr;

int call(Operation operation, hid_device *device, unsigned char *buffer, uint32_t length, uint32_t *count)
{
    switch (operation) {
    case Operation::WriteFeature:
        return hid_writeFieature(device, buffer, length);
    case Operation::ReadFeature:
        return hid_readFeature(device, buffer, length);
    case Operation::ReadFile:
        return hid_ReadFile(device, buffer, length, count);
    case Operation::WriteFile:
        return hid_WriteFile(device, buffer, length, count);
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(Operation)

class HidArgumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void refused_data();
    void refused();
    void hotplugReturnsZero();
};

void HidArgumentsTest::refused_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("nullBuffer");
    QTest::addColumn<uint32_t>("length");

    const std::array<std::pair<const char *, Operation>, 4> operations{{
        {"hid_writeFieature", Operation::WriteFeature},
        {"hid_readFeature", Operation::ReadFeature},
        {"hid_ReadFile", Operation::ReadFile},
        {"hid_WriteFile", Operation::WriteFile},
    }};
    for (const auto &[name, operation] : operations) {
        QTest::addRow("%s, no device", name) << operation << false << uint32_t(265);
        QTest::addRow("%s, no device, no buffer", name) << operation << true << uint32_t(265);
        QTest::addRow("%s, no device, length 0", name) << operation << false << uint32_t(0);
    }
}

void HidArgumentsTest::refused()
{
    QFETCH(Operation, operation);
    QFETCH(bool, nullBuffer);
    QFETCH(uint32_t, length);

    std::array<unsigned char, 265> buffer;
    buffer.fill(0x5A);
    buffer[0] = 0x01;
    const std::array<unsigned char, 265> before = buffer;
    uint32_t count = 0xC0FFEE;

    QCOMPARE(call(operation, NoDevice, nullBuffer ? nullptr : buffer.data(), length, &count), 0);
    QVERIFY(buffer == before);
    QCOMPARE(count, uint32_t(0xC0FFEE));
}

void HidArgumentsTest::hotplugReturnsZero()
{
    // Nothing calls it; on Windows it registers the active window (none
    // here) for HID arrival notices, and either way it answers 0.
    QCOMPARE(hid_init_hotplug(), 0);
    QCOMPARE(hid_init_hotplug(), 0);
}

QTEST_GUILESS_MAIN(HidArgumentsTest)
#include "tst_hidarguments.moc"
