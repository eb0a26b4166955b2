#pragma once

#include "model/Low.h"
