// Marks a function the page calls: exported from the module under its name.
#pragma once

#define VEK_WEB_EXPORT(name) extern "C" __attribute__((used, export_name(#name)))
