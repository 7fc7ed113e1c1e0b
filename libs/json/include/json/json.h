#pragma once
// The whole JSON layer: values, parsing, reading and writing.
#include "json/parse.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "json/free_object.h"
#include "json/fields.h"
