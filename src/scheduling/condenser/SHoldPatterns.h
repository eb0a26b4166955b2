// Filled in as the engine grows.
#pragma once
