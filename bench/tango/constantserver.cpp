// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The floor of the Tango benchmark: a device server that does nothing but answer a read of
// Position with a constant. Run as a Tango server: constantserver INSTANCE -nodb -dlist NAME
// -ORBendPoint giop:tcp:127.0.0.1:PORT

#include <tango.h>

namespace {

class ConstantDevice : public TANGO_BASE_CLASS
{
public:
    ConstantDevice(Tango::DeviceClass *deviceClass, const std::string &name)
        : TANGO_BASE_CLASS(deviceClass, name.c_str())
    {
    }
    void init_device() override {}
    double value = 1.0;
};

class PositionAttribute : public Tango::Attr
{
public:
    PositionAttribute()
        : Tango::Attr("Position", Tango::DEV_DOUBLE, Tango::READ)
    {
    }
    void read(Tango::DeviceImpl *device, Tango::Attribute &attribute) override
    {
        attribute.set_value(&static_cast<ConstantDevice *>(device)->value);
    }
};

class ConstantClass : public Tango::DeviceClass
{
public:
    explicit ConstantClass(std::string &name)
        : Tango::DeviceClass(name)
    {
    }
    void attribute_factory(std::vector<Tango::Attr *> &attributes) override
    {
        attributes.push_back(new PositionAttribute());
    }
    void command_factory() override {}
    void device_factory(const Tango::DevVarStringArray *names) override
    {
        for (CORBA::ULong i = 0; i < names->length(); ++i) {
            auto *device = new ConstantDevice(this, std::string((*names)[i].in()));
            device_list.push_back(device);
            export_device(device, device->get_name().c_str());
        }
    }
};

} // namespace

void Tango::DServer::class_factory()
{
    std::string name("Constant");
    add_class(new ConstantClass(name));
}

int main(int argc, char *argv[])
{
    try {
        Tango::Util *util = Tango::Util::init(argc, argv);
        util->server_init(false);
        util->server_run();
    } catch (const CORBA::Exception &failure) {
        Tango::Except::print_exception(failure);
        return 1;
    }
    return 0;
}
