// Gives the resource library an object of its own; the pictures come from qt_add_resources.
namespace qb {
const char* ResourceSet() { return "quillbox_images"; }
}  // namespace qb
