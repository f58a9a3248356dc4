// costdesk_picture_render <placeable metafile> <PNG out> <width> <height>: plays a costbook
// picture for the picture window, which stops it when it takes too long (MetafilePlayer.h).
#include "costdesk/ui/MetafilePlayer.h"

int main(int argc, char** argv) { return RunPictureRenderProgram(argc, argv); }
