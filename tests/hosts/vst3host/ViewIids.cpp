// The IDs of the editor interfaces, which the SDK defines only in its own view classes.
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace Steinberg
{
    DEF_CLASS_IID (IPlugFrame)
    DEF_CLASS_IID (Linux::IRunLoop)
    DEF_CLASS_IID (IPlugViewContentScaleSupport)
}
