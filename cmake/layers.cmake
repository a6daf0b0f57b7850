# The allowed dependencies between the folders of the project, innermost first: a folder may
# include headers of itself and of the folders listed for it, and its targets may link only
# their targets, nothing else. The one place to change them: cmake/layering.cmake checks
# every target's links, sources and include folders when the project is configured, and
# cmake/check_layers.cmake every include, resolved as the compiler does, in each build and in
# the test "layering". A folder that holds a target or sources needs a row here.
# docs/architecture.md draws the same table.
set(LAYER_FOLDERS decode news server score brimlet app/core analysis viewer/core batch app viewer
  program)

set(LAYER_USES_decode "")
set(LAYER_USES_news "")
set(LAYER_USES_server "")
set(LAYER_USES_score news decode)
set(LAYER_USES_brimlet score server news decode)
set(LAYER_USES_app/core server news decode)
set(LAYER_USES_analysis app/core server news decode)
set(LAYER_USES_viewer/core news decode)
set(LAYER_USES_batch analysis app/core server news decode)
set(LAYER_USES_app analysis app/core server news decode)
set(LAYER_USES_viewer app analysis app/core viewer/core server news decode)
set(LAYER_USES_program viewer app batch analysis app/core viewer/core brimlet score server news
  decode)

# Test folders: tests/<folder> may use what its folder may use, the shared test helpers
# (tests/support) and the test helpers of the folders it may use.
set(LAYER_TEST_FOLDERS
  decode=decode news=news server=server score=score brimlet=brimlet appcore=app/core
  analysis=analysis viewercore=viewer/core batch=batch app=app viewer=viewer program=program)
# Test folders that run their library against a real peer from a sibling folder.
set(LAYER_TEST_EXTRA_batch brimlet)  # whole command-line runs over fixture spools
