#include "app/command_handlers.hpp"
#include "app/pending.hpp"

namespace app {

Result<json> cmd_save_projection_background(AppContext&, const Args&)
{
    return not_available("save_projection_background");
}

Result<json> cmd_save_clock_background(AppContext&, const Args&)
{
    return not_available("save_clock_background");
}

Result<json> cmd_delete_clock_background(AppContext&, const Args&)
{
    return not_available("delete_clock_background");
}

Result<json> cmd_list_images(AppContext&, const Args&)
{
    return not_available("list_images");
}

Result<json> cmd_import_images(AppContext&, const Args&)
{
    return not_available("import_images");
}

Result<json> cmd_delete_image(AppContext&, const Args&)
{
    return not_available("delete_image");
}

Result<json> cmd_set_images_archived(AppContext&, const Args&)
{
    return not_available("set_images_archived");
}

Result<json> cmd_add_tag_to_images(AppContext&, const Args&)
{
    return not_available("add_tag_to_images");
}

Result<json> cmd_remove_tag_from_images(AppContext&, const Args&)
{
    return not_available("remove_tag_from_images");
}

Result<json> cmd_set_image_tags(AppContext&, const Args&)
{
    return not_available("set_image_tags");
}

Result<json> cmd_list_gallery_tags(AppContext&, const Args&)
{
    return not_available("list_gallery_tags");
}

Result<json> cmd_create_gallery_tag(AppContext&, const Args&)
{
    return not_available("create_gallery_tag");
}

Result<json> cmd_rename_gallery_tag(AppContext&, const Args&)
{
    return not_available("rename_gallery_tag");
}

Result<json> cmd_delete_gallery_tag(AppContext&, const Args&)
{
    return not_available("delete_gallery_tag");
}

}
