# The guest tools package Ambrel ships and stages in the guest's share: the agent program and its start-up entry,
# one archive at share/ambrel/"Ambrel Guest Tools.pkg" in the build tree and in the installed tree.
set(AMB_GUEST_TOOLS_PACKAGE "${CMAKE_BINARY_DIR}/share/ambrel/Ambrel Guest Tools.pkg")
set(guest_tools_stage ${CMAKE_BINARY_DIR}/GuestTools)
add_custom_command(OUTPUT ${AMB_GUEST_TOOLS_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${guest_tools_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${guest_tools_stage}/autostart ${CMAKE_BINARY_DIR}/share/ambrel
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:AmbrelAgent> ${guest_tools_stage}/AmbrelAgent
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/Resources/GuestTools/ambrel-agent.desktop
          ${guest_tools_stage}/autostart/ambrel-agent.desktop
  COMMAND ${CMAKE_COMMAND} -E chdir ${guest_tools_stage}
          ${CMAKE_COMMAND} -E tar czf ${AMB_GUEST_TOOLS_PACKAGE} AmbrelAgent autostart/ambrel-agent.desktop
  DEPENDS AmbrelAgent ${CMAKE_SOURCE_DIR}/Resources/GuestTools/ambrel-agent.desktop
  VERBATIM)
add_custom_target(AmbGuestTools ALL DEPENDS ${AMB_GUEST_TOOLS_PACKAGE})
install(FILES ${AMB_GUEST_TOOLS_PACKAGE} DESTINATION share/ambrel)
