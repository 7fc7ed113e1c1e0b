#pragma once
// The whole JSON layer: values, parsing, reading and writing.
#include "jsonio/parse.h"
#include "jsonio/read.h"
#include "jsonio/value.h"
#include "jsonio/write.h"
#include "jsonio/free_object.h"
#include "jsonio/fields.h"
