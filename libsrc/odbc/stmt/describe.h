// Describing results and parameters: SQLNumResultCols, SQLDescribeCol,
// SQLColAttribute(s), SQLNumParams, SQLDescribeParam, and the two small
// calls SQLParamOptions and SQLRowCount.
#pragma once

#include "odbc/handles/dispatch.h"

SQLRETURN NumResultColsImpl(void* handle, CallArgs& args);
SQLRETURN DescribeColImpl(void* handle, CallArgs& args);
SQLRETURN ColAttributeImpl(void* handle, CallArgs& args);
SQLRETURN ColAttributesImpl(void* handle, CallArgs& args);
SQLRETURN NumParamsImpl(void* handle, CallArgs& args);
SQLRETURN DescribeParamImpl(void* handle, CallArgs& args);
SQLRETURN ParamOptionsImpl(void* handle, CallArgs& args);
SQLRETURN RowCountImpl(void* handle, CallArgs& args);
