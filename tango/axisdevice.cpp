// SPDX-FileCopyrightText: 2026 The Lorvex developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "axisdevice.h"

#include <tango.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <sys/time.h>

namespace {

std::map<std::string, AxisShare *> &shares()
{
    static std::map<std::string, AxisShare *> byName;
    return byName;
}

class LorvexAxis;
std::mutex devicesLock;
std::map<const AxisShare *, LorvexAxis *> devices;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

Tango::DevState tangoState(AxisShare::State state)
{
    switch (state) {
    case AxisShare::State::On:
        return Tango::ON;
    case AxisShare::State::Moving:
        return Tango::MOVING;
    case AxisShare::State::Alarm:
        return Tango::ALARM;
    case AxisShare::State::Off:
        break;
    }
    return Tango::OFF;
}

// The state of a device as its share says it; FAULT for a device no row serves.
Tango::DevState stateOf(AxisShare *share)
{
    if (!share)
        return Tango::FAULT;
    const std::lock_guard<std::mutex> hold(share->lock);
    return tangoState(share->state);
}

// A reading the controller has not given, or that was emptied, is no number; one that is not
// current (not connected, polling paused) is of no use either; a position that moves is
// changing.
Tango::AttrQuality qualityOf(const AxisShare &share, double value, bool isPosition)
{
    if (std::isnan(value) || !share.current)
        return Tango::ATTR_INVALID;
    if (isPosition && share.state == AxisShare::State::Moving)
        return Tango::ATTR_CHANGING;
    return Tango::ATTR_VALID;
}

[[noreturn]] void refuse(const std::string &why, const char *where)
{
    Tango::Except::throw_exception("LORVEX_REFUSED", why, where);
}

AxisShare *shareOf(const std::string &name)
{
    const auto found = shares().find(lower(name));
    return found == shares().end() ? nullptr : found->second;
}

// Carries out a client's request on the window's side, or refuses it with why.
void carryOutShared(AxisShare *share, AxisShare::Request which, double value, const char *where)
{
    if (!share)
        refuse("no row of the window serves this device", where);
    if (share->readOnly)
        refuse("the server is read-only: the window's configuration says tango ... readonly",
               where);
    std::function<std::string(AxisShare::Request, double)> request;
    {
        const std::lock_guard<std::mutex> hold(share->lock);
        request = share->request;
    }
    const std::string why = request ? request(which, value) : std::string("the window is closing");
    if (!why.empty())
        refuse(why, where);
}

// A class whose devices, named on the command line or in the database, are each a Device.
template <class Device> class ServedClass : public Tango::DeviceClass
{
public:
    explicit ServedClass(std::string &name)
        : Tango::DeviceClass(name)
    {
    }

    void device_factory(const Tango::DevVarStringArray *names) override
    {
        for (CORBA::ULong i = 0; i < names->length(); ++i) {
            auto *device = new Device(this, std::string((*names)[i].in()));
            device_list.push_back(device);
            if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
                export_device(device);
            else
                export_device(device, device->get_name().c_str());
        }
    }
};

// Tango 9.3 sets an attribute's description and unit only through calls that also write them to
// the database, and fail without one; these are the attribute's own members, which every
// client's get_attribute_config reads.
struct AttributeTexts : Tango::Attribute
{
    static std::string &descriptionOf(Tango::Attribute &attribute)
    {
        return attribute.*(&AttributeTexts::description);
    }
    static std::string &unitOf(Tango::Attribute &attribute)
    {
        return attribute.*(&AttributeTexts::unit);
    }
};

// A stored property a client set, as a number; none while it is "Not specified".
std::optional<double> numberIn(const std::string &text)
{
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A device whose attribute configuration a client may change only where it is kept: Tango 9.3
// without a database dereferences the database it has not got, which would end the window.
class GuardedDevice : public TANGO_BASE_CLASS
{
public:
    GuardedDevice(Tango::DeviceClass *deviceClass, const std::string &name, const char *description,
                  const AxisShare *share)
        : TANGO_BASE_CLASS(deviceClass, name.c_str(), description)
        , readOnly(share && share->readOnly)
    {
    }

    void set_attribute_config(const Tango::AttributeConfigList &config) override
    {
        mayConfigure();
        TANGO_BASE_CLASS::set_attribute_config(config);
    }
    void set_attribute_config_3(const Tango::AttributeConfigList_3 &config) override
    {
        mayConfigure();
        TANGO_BASE_CLASS::set_attribute_config_3(config);
    }
    void set_attribute_config_4(const Tango::AttributeConfigList_3 &config,
                                const Tango::ClntIdent &client) override
    {
        mayConfigure();
        TANGO_BASE_CLASS::set_attribute_config_4(config, client);
    }
    void set_attribute_config_5(const Tango::AttributeConfigList_5 &config,
                                const Tango::ClntIdent &client) override
    {
        mayConfigure();
        TANGO_BASE_CLASS::set_attribute_config_5(config, client);
    }

private:
    const bool readOnly;

    void mayConfigure() const
    {
        if (!Tango::Util::_UseDb)
            refuse("refused: a server without a Tango database keeps no attribute configuration",
                   "set_attribute_config");
        if (readOnly)
            refuse("the server is read-only: the window's configuration says tango ... readonly",
                   "set_attribute_config");
    }
};

class LorvexAxis : public GuardedDevice
{
public:
    LorvexAxis(Tango::DeviceClass *deviceClass, const std::string &name)
        : GuardedDevice(deviceClass, name,
                        shareOf(name) ? shareOf(name)->description.c_str() : "Lorvex axis",
                        shareOf(name))
    {
        share = shareOf(name);
        init_device();
        if (share) {
            const std::lock_guard<std::mutex> hold(devicesLock);
            devices[share] = this;
        }
    }
    ~LorvexAxis() override
    {
        const std::lock_guard<std::mutex> hold(devicesLock);
        devices.erase(share);
    }

    void init_device() override
    {
        set_change_event("Position", true, false);
        set_change_event("State", true, false);
        if (share)
            describePosition();
    }

    // What client tools show of this axis's position: its name, and its limits as Tango's own
    // range, so that a write beyond them is turned away before it reaches the window. A range
    // a client stored in a database stays where it lies within the limits.
    void describePosition()
    {
        auto &position =
            static_cast<Tango::WAttribute &>(get_device_attr()->get_attr_by_name("Position"));
        // What a client stored in a database stays.
        if (position.get_label() == "Position")
            position.get_label() = share->axisName;
        if (AttributeTexts::descriptionOf(position) == Tango::DescNotSpec)
            AttributeTexts::descriptionOf(position) = share->positionDescription;
        if (AttributeTexts::unitOf(position) == Tango::UnitNotSpec)
            AttributeTexts::unitOf(position) = share->unit;
        if (!share->limited)
            return;
        Tango::MultiAttrProp<Tango::DevDouble> props;
        position.get_properties(props);
        const std::optional<double> min = numberIn(props.min_value.get_str());
        const std::optional<double> max = numberIn(props.max_value.get_str());
        if (!min || *min < share->min || *min > share->max)
            position.set_min_value(share->min);
        if (!max || *max > share->max || *max < share->min)
            position.set_max_value(share->max);
    }

    Tango::DevState dev_state() override { return stateOf(share); }

    Tango::ConstDevString dev_status() override
    {
        switch (dev_state()) {
        case Tango::ON:
            status = "Connected, at rest";
            break;
        case Tango::MOVING:
            status = "Moving";
            break;
        case Tango::ALARM:
            status = "Connected, but a question to the controller went unanswered";
            break;
        case Tango::OFF:
            status = "The controller is not connected";
            break;
        default:
            status = "No row of the window serves this device";
            return status.c_str();
        }
        // The controller, its address and why its connection stands as it does.
        const std::lock_guard<std::mutex> hold(share->lock);
        status += ". " + share->reason;
        return status.c_str();
    }

    void readDouble(AxisShare::Request which, Tango::Attribute &attribute)
    {
        if (!share)
            refuse("no row of the window serves this device", "LorvexAxis::read");
        Tango::AttrQuality quality = Tango::ATTR_VALID;
        {
            const std::lock_guard<std::mutex> hold(share->lock);
            readValue = which == AxisShare::Request::MoveTo     ? share->position
                        : which == AxisShare::Request::Velocity ? share->velocity
                                                                : share->acceleration;
            quality = qualityOf(*share, readValue, which == AxisShare::Request::MoveTo);
        }
        if (quality == Tango::ATTR_VALID)
            attribute.set_value(&readValue);
        else
            attribute.set_value_date_quality(&readValue, time(nullptr), quality);
    }

    void readName(Tango::Attribute &attribute)
    {
        nameText = share ? share->axisName : std::string();
        nameValue = nameText.data();
        attribute.set_value(&nameValue);
    }

    void carryOut(AxisShare::Request which, double value, const char *where)
    {
        if (share && which != AxisShare::Request::Stop && !std::isfinite(value))
            refuse("not a number: nothing was sent", where);
        carryOutShared(share, which, value, where);
        // The state the request left (MOVING for a move) reaches subscribers before the write
        // returns; this thread holds the device's lock already.
        pushNow();
    }

    void pushNow()
    {
        double position = NAN;
        Tango::DevState state = Tango::OFF;
        Tango::AttrQuality quality = Tango::ATTR_VALID;
        {
            const std::lock_guard<std::mutex> hold(share->lock);
            position = share->position;
            state = tangoState(share->state);
            quality = qualityOf(*share, position, true);
        }
        pushedPosition = position;
        // Each on its own: one that fails (no position known yet) must not hold back the other.
        try {
            if (!std::isnan(position)) {
                timeval now{};
                gettimeofday(&now, nullptr);
                push_change_event("Position", &pushedPosition, now, quality);
            }
        } catch (const Tango::DevFailed &) {
        }
        // The event carries the device's own state member, not what dev_state() answers.
        set_state(state);
        push_change_event("State");
    }

    AxisShare *share = nullptr;

private:
    double readValue = NAN;
    std::string nameText;
    Tango::DevString nameValue = nullptr;
    std::string status;
    double pushedPosition = NAN;
};

class DoubleAttribute : public Tango::Attr
{
public:
    DoubleAttribute(const char *name, AxisShare::Request which)
        : Tango::Attr(name, Tango::DEV_DOUBLE, Tango::READ_WRITE)
        , which(which)
    {
    }

    void read(Tango::DeviceImpl *device, Tango::Attribute &attribute) override
    {
        static_cast<LorvexAxis *>(device)->readDouble(which, attribute);
    }

    void write(Tango::DeviceImpl *device, Tango::WAttribute &attribute) override
    {
        double value = 0;
        attribute.get_write_value(value);
        static_cast<LorvexAxis *>(device)->carryOut(which, value, "LorvexAxis::write");
    }

private:
    const AxisShare::Request which;
};

class NameAttribute : public Tango::Attr
{
public:
    NameAttribute()
        : Tango::Attr("AxisName", Tango::DEV_STRING, Tango::READ)
    {
    }

    void read(Tango::DeviceImpl *device, Tango::Attribute &attribute) override
    {
        static_cast<LorvexAxis *>(device)->readName(attribute);
    }
};

class StopCommand : public Tango::Command
{
public:
    StopCommand()
        : Tango::Command("Stop", Tango::DEV_VOID, Tango::DEV_VOID)
    {
    }

    CORBA::Any *execute(Tango::DeviceImpl *device, const CORBA::Any &) override
    {
        static_cast<LorvexAxis *>(device)->carryOut(AxisShare::Request::Stop, 0,
                                                    "LorvexAxis::Stop");
        return new CORBA::Any();
    }
};

class LorvexAxisClass : public ServedClass<LorvexAxis>
{
public:
    using ServedClass::ServedClass;

    void attribute_factory(std::vector<Tango::Attr *> &attributes) override
    {
        // Six significant digits: a micrometre step on a millimetre axis shows.
        auto *position = new DoubleAttribute("Position", AxisShare::Request::MoveTo);
        Tango::UserDefaultAttrProp shown;
        shown.set_format("%.6g");
        position->set_default_properties(shown);
        attributes.push_back(position);
        attributes.push_back(new DoubleAttribute("Velocity", AxisShare::Request::Velocity));
        attributes.push_back(new DoubleAttribute("Acceleration", AxisShare::Request::Acceleration));
        attributes.push_back(new NameAttribute());
    }

    void command_factory() override { command_list.push_back(new StopCommand()); }
};

AxisShare *&windowShare()
{
    static AxisShare *share = nullptr;
    return share;
}

// The window as one device: its state, and StopAll, which does what Escape does.
class LorvexWindow : public GuardedDevice
{
public:
    LorvexWindow(Tango::DeviceClass *deviceClass, const std::string &name)
        : GuardedDevice(deviceClass, name, "The Lorvex window: every axis at once", windowShare())
        , share(windowShare())
    {
    }

    void init_device() override {}

    Tango::DevState dev_state() override { return stateOf(share); }

    Tango::ConstDevString dev_status() override
    {
        switch (dev_state()) {
        case Tango::ON:
            status = "Every axis at rest";
            break;
        case Tango::MOVING:
            status = "An axis moves";
            break;
        case Tango::ALARM:
            status = "A controller is connected but does not answer";
            break;
        case Tango::OFF:
            status = "No controller is connected";
            break;
        default:
            status = "The window is not served";
        }
        return status.c_str();
    }

    void stopAll() { carryOutShared(share, AxisShare::Request::Stop, 0, "LorvexWindow::StopAll"); }

private:
    AxisShare *share;
    std::string status;
};

class StopAllCommand : public Tango::Command
{
public:
    StopAllCommand()
        : Tango::Command("StopAll", Tango::DEV_VOID, Tango::DEV_VOID)
    {
    }

    CORBA::Any *execute(Tango::DeviceImpl *device, const CORBA::Any &) override
    {
        static_cast<LorvexWindow *>(device)->stopAll();
        return new CORBA::Any();
    }
};

class LorvexWindowClass : public ServedClass<LorvexWindow>
{
public:
    using ServedClass::ServedClass;

    void command_factory() override { command_list.push_back(new StopAllCommand()); }
};

} // namespace

void Tango::DServer::class_factory()
{
    std::string axis("LorvexAxis");
    add_class(new LorvexAxisClass(axis));
    std::string window("LorvexWindow");
    add_class(new LorvexWindowClass(window));
}

namespace axisdevice {

void setShares(std::map<std::string, AxisShare *> byName)
{
    shares().clear();
    for (auto &[name, share] : byName)
        shares()[lower(name)] = share;
}

void pushEvents(const AxisShare &share)
{
    LorvexAxis *device = nullptr;
    {
        const std::lock_guard<std::mutex> hold(devicesLock);
        const auto found = devices.find(&share);
        if (found == devices.end())
            return;
        device = found->second;
    }
    try {
        const Tango::AutoTangoMonitor sync(device);
        device->pushNow();
    } catch (const Tango::DevFailed &) {
        // Nobody subscribed yet, or the server is going down: the next change tries again.
    } catch (const CORBA::Exception &) {
    }
}

void setWindowShare(AxisShare *share)
{
    windowShare() = share;
}

void forgetDevices()
{
    const std::lock_guard<std::mutex> hold(devicesLock);
    devices.clear();
}

} // namespace axisdevice
