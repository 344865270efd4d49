// Linked into every firmware image. It holds one absolute address, so each image has a
// base relocation directory even when its code needs no fix-ups: loaders then always
// exercise relocation, and the images stay loadable at any address.
extern "C" const void* const SelvaneImageRelocationAnchor;
extern "C" const void* const SelvaneImageRelocationAnchor = &SelvaneImageRelocationAnchor;
