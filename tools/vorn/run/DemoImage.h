// The built-in sample for `vorn demo`: a small RGB picture, asymmetric both ways (a sun in
// the top-left corner, a letter F, ground along the bottom), so each mirror is plain to see.
#pragma once

#include "hostemu/Image.h"

hostemu::Image demoImage();
