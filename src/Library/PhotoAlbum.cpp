/*
 * Adds no behaviour to MetadataItem beyond its own construction and destruction.
 */
#include "Library/PhotoAlbum.h"

PhotoAlbum::PhotoAlbum() = default;

PhotoAlbum::~PhotoAlbum() = default;
