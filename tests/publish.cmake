# SPDX-License-Identifier: GPL-3.0-or-later
# The MQTT publisher against a real mosquitto on 127.0.0.1.
find_package(Qt6 REQUIRED COMPONENTS Network)
if(TARGET zorvel_publish AND TARGET zorvel_scope_sim)
  zorvel_test(tst_MqttPublisher zorvel_publish zorvel_scope_sim Qt6::Network)
  set_tests_properties(tst_MqttPublisher PROPERTIES LABELS network)
  # The lab's broker configuration in docs/, run as it stands with its ports and files moved.
  target_compile_definitions(tst_MqttPublisher PRIVATE ZORVEL_LAB_CONF="${PROJECT_SOURCE_DIR}/docs/mosquitto-lab.conf"
    ZORVEL_LAB_ACL="${PROJECT_SOURCE_DIR}/docs/mosquitto-lab.acl")
endif()
if(TARGET zorvel-log)
  # zorvel-log --demo --mqtt end to end.
  zorvel_test(tst_MqttLog Qt6::Network)
  target_include_directories(tst_MqttLog PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(tst_MqttLog PRIVATE ZORVEL_LAB_CONF="${PROJECT_SOURCE_DIR}/docs/mosquitto-lab.conf"
    ZORVEL_LAB_ACL="${PROJECT_SOURCE_DIR}/docs/mosquitto-lab.acl")
  add_dependencies(tst_MqttLog zorvel-log zorvel-panel)
  set_tests_properties(tst_MqttLog PROPERTIES LABELS network)
endif()
