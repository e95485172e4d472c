#pragma once

// Progress of the pseudo-random fill of a container file (creation and every
// growth). Owned by whoever registers it with sfsRegister.
struct SfsProgress
{
    int version = 0;
    // Called with (user, index); a nonzero answer cancels the fill.
    int (*callback)(void* user, int index) = nullptr;
    // Number of reports wanted over one fill; 0 reports nothing.
    int count = 0;
    void* user = nullptr;
};
