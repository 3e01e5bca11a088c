#pragma once

// The host side of VST3 that the host tests, the view tests and the screenshot tool
// share: the host's context object, the plug-in's module opened through its entry
// points, and one instance of the plug-in (component and controller) held as a host
// holds it.
// Only the SDK's interface headers are used, never the plug-in's own code.
#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <dlfcn.h>

#include <string>
#include <string_view>
#include <utility>

namespace Vst3Host
{
    using namespace Steinberg;

    // The context handed to the factory and to both halves of the plug-in. A host that
    // also frames views or runs a run loop names those interfaces as well.
    template <typename... MoreInterfaces>
    class HostApplication : public U::Implements<U::Directly<Vst::IHostApplication, MoreInterfaces...>>
    {
    public:
        explicit HostApplication (std::u16string_view hostName) : name (hostName) {}

        tresult PLUGIN_API getName (Vst::String128 result) override
        {
            result[name.copy (result, 127)] = 0;
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
        {
            *obj = nullptr;
            return kNotImplemented;
        }

    private:
        std::u16string_view name;
    };

    //==============================================================================
    // The plug-in's shared object: loaded and entered on construction, left and
    // unloaded on destruction. If either step fails, error says which.
    class Module
    {
    public:
        explicit Module (const char* path)
        {
            handle = dlopen (path, RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
            {
                error = std::string ("cannot load ") + path + ": " + dlerror();
                return;
            }

            const auto moduleEntry = symbol<bool (PLUGIN_API*) (void*)> ("ModuleEntry");
            moduleExit = symbol<bool (PLUGIN_API*)()> ("ModuleExit");
            getFactory = symbol<GetFactoryProc> ("GetPluginFactory");

            if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr)
                error = "the module lacks the VST3 entry points";
            else if (! moduleEntry (handle))
                error = "the module's ModuleEntry failed";
            else
                entered = true;
        }

        ~Module()
        {
            exit();

            if (handle != nullptr)
                dlclose (handle);
        }

        // GetPluginFactory's answer, owned: a new factory at every call.
        IPtr<IPluginFactory> makeFactory() const { return owned (getFactory()); }

        // Calls ModuleExit, once; true if the module was entered and agreed to leave.
        bool exit() { return std::exchange (entered, false) && moduleExit(); }

        bool isEntered() const { return entered; }

        std::string error;

    private:
        template <typename Function>
        Function symbol (const char* name) { return reinterpret_cast<Function> (dlsym (handle, name)); }

        void* handle = nullptr;
        bool (PLUGIN_API* moduleExit)() = nullptr;
        GetFactoryProc getFactory = nullptr;
        bool entered = false;

        Module (const Module&) = delete;
        Module& operator= (const Module&) = delete;
    };

    //==============================================================================
    template <typename Interface>
    IPtr<Interface> create (IPluginFactory& factory, const FUID& classId)
    {
        Interface* object = nullptr;

        if (factory.createInstance (classId, Interface::iid, reinterpret_cast<void**> (&object)) != kResultOk)
            return {};

        return owned (object);
    }

    // One plug-in instance as a host holds it: component and controller, both
    // initialised and connected to each other; torn down in the host's order.
    struct Instance
    {
        IPtr<Vst::IComponent> component;
        IPtr<Vst::IEditController> controller;
        IPtr<Vst::IConnectionPoint> componentLink, controllerLink;

        ~Instance()
        {
            if (componentLink != nullptr && controllerLink != nullptr)
            {
                componentLink->disconnect (controllerLink);
                controllerLink->disconnect (componentLink);
            }

            if (controller != nullptr)
                controller->terminate();

            if (component != nullptr)
                component->terminate();
        }
    };

    // Makes the component of the given class and the controller that it names,
    // initialises both with the host's context and connects them. Returns what
    // failed, or nothing.
    inline std::string open (Instance& instance, IPluginFactory& factory, const FUID& componentClass, FUnknown* host)
    {
        instance.component = create<Vst::IComponent> (factory, componentClass);

        if (instance.component == nullptr)
            return "the factory made no component";

        if (instance.component->initialize (host) != kResultOk)
            return "the component did not initialise";

        TUID controllerClass {};

        if (instance.component->getControllerClassId (controllerClass) != kResultOk)
            return "the component names no controller";

        instance.controller = create<Vst::IEditController> (factory, FUID::fromTUID (controllerClass));

        if (instance.controller == nullptr)
            return "the factory made no controller";

        if (instance.controller->initialize (host) != kResultOk)
            return "the controller did not initialise";

        instance.componentLink = FUnknownPtr<Vst::IConnectionPoint> (instance.component);
        instance.controllerLink = FUnknownPtr<Vst::IConnectionPoint> (instance.controller);

        if (instance.componentLink == nullptr || instance.controllerLink == nullptr)
            return "the component and controller cannot be connected";

        if (instance.componentLink->connect (instance.controllerLink) != kResultOk
            || instance.controllerLink->connect (instance.componentLink) != kResultOk)
            return "the component and controller refused to connect";

        return {};
    }
}
