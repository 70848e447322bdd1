// Backing the pages of a large fresh image before it is first written, on several threads at
// once. The system backs fresh memory a page at a time, at the first write to each page and in
// the thread that writes it: for the host's output image of a large picture that is some
// 70,000 page faults taken one by one inside the filter pass.
#pragma once

#include "hostemu/Image.h"

// Backs every page of a fresh image without row padding: one whose bytes are all still zero,
// so that writing a zero into each page changes nothing. An image with padding is left alone.
void backPagesAhead(hostemu::Image& image);
