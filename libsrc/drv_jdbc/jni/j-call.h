// The calls of the Java methods of j-methods.inc (j-call-core.h) with the
// forms their arguments and results take (j-forms.h).
#pragma once
#include "drv_jdbc/jni/j-call-core.h"
#include "drv_jdbc/jni/j-forms.h"
